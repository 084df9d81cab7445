/*
 * Turns the words after the program name into an Arguments record, an error text, or neither when
 * help is asked for. The first word picks a row of kOperations. That row says which switch names
 * the operation takes with and without an argument, and how many positional words it needs.
 * Switches start with '/' or '-' and match in any case; a switch-like word whose name the row
 * doesn't list stays positional. Checks that span several switches run only after every word is
 * read.
 */
#include "platform/registry/kzreg_args.h"

#include "platform/registry/names.h"

#include <string_view>

namespace kzreg {

namespace {

using platform::registry::detail::SameName;

struct OperationSpec {
    std::string_view name;
    Operation operation;
    // The exact number of non-switch words: export needs KEY and FILE, each other operation one
    // word.
    size_t positionalCount;
    std::string_view switches; // those taking no argument
    std::string_view switchesWithArgument;
};

// Switch lists are space-separated and framed by spaces for a whole-word search.
constexpr OperationSpec kOperations[] = {
    {"query", Operation::Query, 1, " ve s ", " v "},      {"add", Operation::Add, 1, " ve f ", " v t d s "},
    {"delete", Operation::Delete, 1, " ve va f ", " v "}, {"export", Operation::Export, 2, " y ", " "},
    {"import", Operation::Import, 1, " ", " "},
};

// Whole-word search after folding: "VE" becomes " ve ", which is found in " ve s "; "v" becomes "
// v ", which is not found there. A name holding a space is refused, so "v t" can't match two
// entries at once.
bool Lists(std::string_view list, std::string_view name) {
    return !name.empty() && name.find(' ') == std::string_view::npos &&
           list.find(" " + platform::registry::detail::Fold(name) + " ") != std::string_view::npos;
}

// Any of these words, as the operation or anywhere after it, turns the whole parse into a help
// request.
bool IsHelp(std::string_view arg) {
    return arg == "/?" || arg == "-?" || arg == "-h" || arg == "--help" || arg == "/h";
}

} // namespace

const char* UsageText() {
    return "Usage:\n"
           "  kzreg query  KEY [/v NAME | /ve] [/s]\n"
           "  kzreg add    KEY [/v NAME | /ve] [/t TYPE] [/s SEP] [/d DATA] [/f]\n"
           "  kzreg delete KEY [/v NAME | /ve | /va] [/f]\n"
           "  kzreg export KEY FILE [/y]\n"
           "  kzreg import FILE\n"
           "\n"
           "  KEY    HKLM\\PATH or HKCU\\PATH (also HKEY_LOCAL_MACHINE, HKEY_CURRENT_USER)\n"
           "  /v     value name; /ve the default (unnamed) value; /va every value of the key\n"
           "  /t     REG_SZ (default), REG_EXPAND_SZ, REG_BINARY (hex digits), REG_DWORD,\n"
           "         REG_QWORD (decimal or 0x hex), REG_MULTI_SZ (strings separated by \\0)\n"
           "  /s     with add: the separator of REG_MULTI_SZ strings instead of \\0;\n"
           "         with query: every sub-key too\n"
           "  /d     the data\n"
           "  /f     no question before replacing or deleting; /y: replace FILE\n"
           "\n"
           "The store is $GLASSPANE_REGISTRY, else ${XDG_CONFIG_HOME:-~/.config}/glasspane/registry.\n"
           "Exit status: 0 done, 1 failed, 2 wrong arguments.\n";
}

ParsedCommandLine ParseArguments(const std::vector<std::string>& args) {
    ParsedCommandLine result;
    if (args.empty()) {
        result.error = "no operation given";
        return result;
    }
    // Help gives no arguments and an empty error, which main prints as usage with status 0.
    if (IsHelp(args[0])) return result;
    const OperationSpec* spec = nullptr;
    for (const auto& candidate : kOperations)
        if (SameName(args[0], candidate.name)) spec = &candidate;
    if (!spec) {
        result.error = "unknown operation \"" + args[0] + "\"";
        return result;
    }
    Arguments parsed;
    parsed.operation = spec->operation;
    for (size_t i = 1; i < args.size(); ++i) {
        const std::string& arg = args[i];
        // Help after the operation wins over any later mistake, but not over one already returned
        // above.
        if (IsHelp(arg)) return result;
        // A lone "/" or "-" is too short to be a switch and becomes positional.
        const bool switchLike = arg.size() >= 2 && (arg[0] == '/' || arg[0] == '-');
        const std::string_view name = switchLike ? std::string_view(arg).substr(1) : std::string_view();
        // A path such as /tmp/x.reg is no switch: only the listed names are.
        if (switchLike && Lists(spec->switchesWithArgument, name)) {
            if (i + 1 >= args.size()) {
                result.error = "switch " + arg + " needs an argument";
                return result;
            }
            // The next word is taken as the value even if it looks like a switch: "/d /v" stores
            // "/v" as data.
            const std::string& value = args[++i];
            const std::string folded = platform::registry::detail::Fold(name);
            // The argument-taking lists hold only v, t, d and s, so the last branch is /s SEP of
            // add; query lists s without an argument and reaches the branch below instead.
            std::optional<std::string>* slot = folded == "v"   ? &parsed.valueName
                                               : folded == "t" ? &parsed.type
                                               : folded == "d" ? &parsed.data
                                                               : &parsed.separator;
            // This also catches /v after /ve, because /ve has already filled valueName with an
            // empty string.
            if (slot->has_value()) {
                result.error = "switch " + arg + " given twice";
                return result;
            }
            *slot = value;
        } else if (switchLike && Lists(spec->switches, name)) {
            const std::string folded = platform::registry::detail::Fold(name);
            if (folded == "ve") {
                if (parsed.valueName) {
                    result.error = "/v and /ve exclude each other";
                    return result;
                }
                parsed.valueName = "";
            } else if (folded == "va") {
                parsed.allValues = true;
            } else if (folded == "s") {
                parsed.recursive = true;
            } else if (folded == "f") {
                parsed.force = true;
            } else {
                // y is the only other argument-free name in any list, so this is /y of export.
                parsed.overwrite = true;
            }
        } else {
            // Plain words, and unlisted switch-like words such as /tmp/x.reg or /q; a stray one
            // then fails the count check below.
            parsed.positional.push_back(arg);
        }
    }
    // Example: "export HKCU\A" has one positional word where two are needed, which gives "export
    // takes KEY and FILE (missing)".
    if (parsed.positional.size() != spec->positionalCount) {
        result.error = std::string(spec->name) + " takes " +
                       (spec->positionalCount == 2             ? "KEY and FILE"
                        : spec->operation == Operation::Import ? "FILE"
                                                               : "KEY") +
                       (parsed.positional.size() < spec->positionalCount ? " (missing)" : " (too many arguments)");
        return result;
    }
    if (parsed.allValues && parsed.valueName) {
        result.error = "/va excludes /v and /ve";
        return result;
    }
    // Only add lists /t, /d and /s SEP, so this refuses add with data but no value name.
    if (!parsed.valueName && (parsed.type || parsed.data || parsed.separator)) {
        result.error = "/t, /d and /s need /v NAME or /ve";
        return result;
    }
    result.arguments = std::move(parsed);
    return result;
}

} // namespace kzreg
