/*
 * Carries out one parsed command against the registry. Run turns the KEY word into a hive and
 * path, except for import, whose word is a FILE, and hands over to Query, Add, Delete, Export or
 * Import. Each returns the exit status: 0 when done, 1 when the store or a file fails or a
 * question is declined, and 2 through WrongArgument when the command line holds bad data.
 * Replacing or deleting first asks on stderr and reads the answer from stdin, unless /f, or /y for
 * export, was given.
 */
#include "platform/registry/kzreg_commands.h"

#include "platform/registry.h"
#include "platform/registry/files.h"
#include "platform/registry/kzreg_data.h"
#include "platform/registry/reg_file.h"

#include <fcntl.h>
#include <unistd.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <string>

namespace kzreg {

using namespace platform::registry;

namespace {

constexpr const char* kDone = "The operation completed successfully.\n";

int Failed(const std::string& text) {
    std::cerr << "kzreg: error: " << text << "\n";
    return kExitFailed;
}

int WrongArgument(const std::string& text) {
    std::cerr << "kzreg: error: " << text << "\n" << UsageText();
    return kExitUsage;
}

// Only a line starting with y or Y counts as yes; an empty line, any other word or end of input
// declines.
bool Confirm(const std::string& question) {
    std::cerr << question << " (Yes/No)? " << std::flush;
    std::string answer;
    return std::getline(std::cin, answer) && !answer.empty() && (answer[0] == 'y' || answer[0] == 'Y');
}

int Cancelled() {
    std::cerr << "kzreg: the operation was cancelled\n";
    return kExitFailed;
}

// Trailing backslashes are dropped, so "A\B\" prints like "A\B"; an empty path gives the hive's
// long name alone.
std::string FullName(Hive hive, std::string_view path) {
    std::string name(HiveLongName(hive));
    while (!path.empty() && path.back() == '\\') path.remove_suffix(1);
    if (!path.empty()) name += "\\" + std::string(path);
    return name;
}

std::string ValueLabel(const Value& value) { return value.name.empty() ? "(Default)" : value.name; }

void PrintValue(const Value& value) {
    std::cout << "    " << ValueLabel(value) << "    " << TypeName(value.type) << "    " << DisplayData(value) << "\n";
}

// Values and sub-keys are both listed before anything is printed, so a key that can't be read
// prints no header. With recursive, each sub-key prints its own block, depth first, and the first
// failing one ends the walk with its status.
int QueryTree(Hive hive, const std::string& path, bool recursive) {
    Error error;
    auto key = Key::Open(hive, path, Access::Read, &error);
    if (!key) return Failed(error.text);
    auto values = key->Values(&error);
    if (!values) return Failed(error.text);
    auto subKeys = key->SubKeys(&error);
    if (!subKeys) return Failed(error.text);
    std::cout << "\n" << FullName(hive, path) << "\n";
    for (const Value& value : *values) PrintValue(value);
    // Sub-key names are joined without doubling a separator: "A" becomes "A\", while "" (the hive
    // root) and "A\" stay as they are.
    const std::string prefix = path.empty() || path.back() == '\\' ? path : path + "\\";
    if (recursive) {
        for (const auto& subKey : *subKeys)
            if (int status = QueryTree(hive, prefix + subKey, true); status != kExitOk) return status;
        return kExitOk;
    }
    if (!subKeys->empty()) std::cout << "\n";
    for (const auto& subKey : *subKeys) std::cout << FullName(hive, prefix + subKey) << "\n";
    return kExitOk;
}

int Query(const Arguments& args, const KeyName& name) {
    if (!args.valueName) return QueryTree(name.hive, name.path, args.recursive);
    Error error;
    auto key = Key::Open(name.hive, name.path, Access::Read, &error);
    if (!key) return Failed(error.text);
    auto value = key->Query(*args.valueName, &error);
    if (!value) return Failed(error.text);
    std::cout << "\n" << FullName(name.hive, name.path) << "\n";
    PrintValue(*value);
    return kExitOk;
}

int Add(const Arguments& args, const KeyName& name) {
    std::optional<Value> value;
    // Type and data are checked before the key is created, so a bad /t or /d exits with 2 and
    // changes nothing; without /v or /ve only the key is created.
    if (args.valueName) {
        auto type = ParseTypeName(args.type.value_or("REG_SZ"));
        // REG_SZ is in the type table, so a failure here comes from a /t the user gave.
        if (!type) return WrongArgument("unknown type \"" + *args.type + "\"");
        std::string problem;
        // The default separator is the two characters backslash and zero, not a NUL byte: /d
        // "a\0b" gives the strings a and b.
        value = ValueFromData(*args.valueName, *type, args.data.value_or(""), args.separator.value_or("\\0"), &problem);
        if (!value) return WrongArgument(problem);
    }
    Error error;
    auto key = Key::Create(name.hive, name.path, &error);
    if (!key) return Failed(error.text);
    if (value) {
        // Query is called without an Error, so any failure to read the old value counts as no
        // value, and no question is asked.
        if (!args.force && key->Query(value->name) && !Confirm("Value " + ValueLabel(*value) + " exists, overwrite"))
            return Cancelled();
        if (!key->Set(*value, &error)) return Failed(error.text);
        if (IsSharedHive(name.hive))
            std::cerr << "kzreg: note: " << HiveFolder(name.hive)
                      << " is the machine-wide registry: every user can read this value\n";
    }
    std::cout << kDone;
    return kExitOk;
}

int Delete(const Arguments& args, const KeyName& name) {
    Error error;
    // With no /v, /ve or /va, the key and everything below it are deleted.
    if (!args.valueName && !args.allValues) {
        if (!args.force && !Confirm("Permanently delete the registry key " + FullName(name.hive, name.path)))
            return Cancelled();
        if (!Key::DeleteTree(name.hive, name.path, &error)) return Failed(error.text);
        std::cout << kDone;
        return kExitOk;
    }
    // The key is opened before the question, so a missing key fails without asking.
    auto key = Key::Open(name.hive, name.path, Access::Write, &error);
    if (!key) return Failed(error.text);
    const std::string what = args.allValues
                                 ? "all values under " + FullName(name.hive, name.path)
                                 : "the registry value " + (args.valueName->empty() ? "(Default)" : *args.valueName);
    if (!args.force && !Confirm("Delete " + what)) return Cancelled();
    if (args.valueName) {
        if (!key->Delete(*args.valueName, &error)) return Failed(error.text);
    } else {
        auto values = key->Values(&error);
        if (!values) return Failed(error.text);
        // A value already gone (ENOENT) between listing and deleting doesn't stop the loop.
        for (const Value& value : *values)
            if (!key->Delete(value.name, &error) && error.code != ENOENT) return Failed(error.text);
    }
    std::cout << kDone;
    return kExitOk;
}

int Export(const Arguments& args, const KeyName& name) {
    const std::string& file = args.positional[1];
    struct stat st {};
    if (!args.overwrite && ::stat(file.c_str(), &st) == 0 && !Confirm("File " + file + " already exists. Overwrite"))
        return Cancelled();
    Error error;
    // The whole text is built before the file is opened, so a failed export leaves an existing
    // FILE as it was.
    auto text = ExportRegFile(name.hive, name.path, &error);
    if (!text) return Failed(error.text);
    // An export holds settings, perhaps a pass phrase: a new file is the user's alone.
    const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    // The 0600 mode applies only to a new file; an existing one is truncated and keeps its own
    // mode.
    std::FILE* out = fd < 0 ? nullptr : ::fdopen(fd, "wb");
    if (!out) {
        const int code = errno;
        if (fd >= 0) ::close(fd);
        return Failed(file + ": " + std::strerror(code));
    }
    const bool written = std::fwrite(text->data(), 1, text->size(), out) == text->size();
    // errno is saved before fclose, which can change it; if writing worked but closing failed, the
    // error from closing is reported instead.
    const int code = errno;
    if (std::fclose(out) != 0 || !written) return Failed(file + ": " + std::strerror(written ? errno : code));
    std::cout << kDone;
    return kExitOk;
}

int Import(const std::string& file) {
    auto bytes = detail::ReadWholeFile(file);
    if (!bytes) return Failed(file + ": " + std::strerror(errno));
    Error error;
    // The whole file is parsed before anything is applied, so a syntax error anywhere changes
    // nothing; applying stops at the first failure and keeps the changes of earlier sections.
    auto sections = ParseRegFile(*bytes, file, &error);
    if (!sections) return Failed(error.text);
    if (!ApplyRegFile(*sections, &error)) return Failed(error.text);
    std::cout << kDone;
    return kExitOk;
}

} // namespace

int Run(const Arguments& args) {
    // Import's word is a FILE, not a KEY, so it skips key-name parsing; every operation needs at
    // least one positional word, so positional[0] exists.
    if (args.operation == Operation::Import) return Import(args.positional[0]);
    auto name = ParseKeyName(args.positional[0]);
    if (!name)
        return WrongArgument("invalid key name \"" + args.positional[0] + "\" (it must begin with HKLM\\ or HKCU\\)");
    switch (args.operation) {
    case Operation::Query: return Query(args, *name);
    case Operation::Add: return Add(args, *name);
    case Operation::Delete: return Delete(args, *name);
    case Operation::Export: return Export(args, *name);
    case Operation::Import: break;
    }
    return kExitFailed;
}

} // namespace kzreg
