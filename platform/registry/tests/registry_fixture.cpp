/*
 * Gives each registry test a private temporary folder with the registry root one level below it,
 * exported through GLASSPANE_REGISTRY, and removes both afterwards. Helpers check the file:line:
 * form of damage errors, read and write whole files, run the built kzreg with its three standard
 * streams redirected to files, and run a body in a forked child under another user.
 */
#include "registry_fixture.h"

#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <unistd.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

void RegistryTest::SetUp() {
    const char* tmp = std::getenv("TMPDIR");
    // TMPDIR is used only when set and non-empty; mkdtemp rewrites the XXXXXX in place, so pattern
    // itself becomes the created folder's path.
    std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/gp-registry-XXXXXX";
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    container_ = pattern;
    // Only the container is created here; root_ does not exist until registry code makes it.
    root_ = container_ + "/registry";
    ::setenv("GLASSPANE_REGISTRY", root_.c_str(), 1);
}

void RegistryTest::TearDown() {
    std::error_code ignored;
    // The error_code overload keeps a failed removal from throwing during teardown.
    std::filesystem::remove_all(container_, ignored);
    ::unsetenv("GLASSPANE_REGISTRY");
}

void ExpectDamage(const platform::registry::Error& error, const std::string& file, const DamageCase& damage) {
    EXPECT_EQ(error.code, EBADMSG) << error.text;
    // Matches the "path:line: " prefix that ParseValuesFile puts before its message.
    EXPECT_NE(error.text.find(file + ":" + std::to_string(damage.line) + ":"), std::string::npos) << error.text;
    EXPECT_NE(error.text.find(damage.why), std::string::npos) << error.text;
}

std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

void WriteFile(const std::string& path, const std::string& content) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << content;
}

int RunInChildAsOtherUser(const std::function<int()>& body) {
    const passwd* nobody = ::getpwnam("nobody");
    const bool root = ::geteuid() == 0;
    if (root && !nobody) return -1;
    // Without root the child keeps the current user, and these zeros are never used.
    const uid_t uid = root ? nobody->pw_uid : 0;
    const gid_t gid = root ? nobody->pw_gid : 0;
    pid_t child = ::fork();
    if (child == 0) {
        // setgroups and setgid must come before setuid, because after becoming "nobody" the
        // process may no longer change them; exit 100 marks that the switch failed.
        if (root && (::setgroups(0, nullptr) != 0 || ::setgid(gid) != 0 || ::setuid(uid) != 0)) ::_exit(100);
        ::_exit(body());
    }
    int status = 0;
    if (child < 0 || ::waitpid(child, &status, 0) != child || !WIFEXITED(status)) return -1;
    return WEXITSTATUS(status);
}

KzregOutcome RunKzreg(const std::vector<std::string>& args, const std::string& input, const std::string& folder) {
    const std::string in = folder + "/stdin", out = folder + "/stdout", err = folder + "/stderr";
    WriteFile(in, input);
    std::vector<char*> argv{const_cast<char*>(KZREG_PATH)};
    for (const auto& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);
    pid_t child = ::fork();
    if (child == 0) {
        // The array order matches descriptors 0, 1 and 2, so dup2(fds[i], i) installs stdin,
        // stdout and stderr.
        int fds[] = {::open(in.c_str(), O_RDONLY), ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600),
                     ::open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600)};
        for (int i = 0; i < 3; ++i)
            if (fds[i] < 0 || ::dup2(fds[i], i) < 0) ::_exit(127);
        ::execv(KZREG_PATH, argv.data());
        ::_exit(127);
    }
    KzregOutcome outcome;
    int status = 0;
    // status stays -1 when fork or waitpid fails or the child died from a signal.
    if (child > 0 && ::waitpid(child, &status, 0) == child && WIFEXITED(status)) outcome.status = WEXITSTATUS(status);
    outcome.out = ReadFile(out);
    outcome.err = ReadFile(err);
    return outcome;
}
