/*
 * Starts kzint from the environment's bin folder with posix_spawn, passing each argument as its
 * own string and the current environment plus extra entries, then reaps the child on a detached
 * thread.
 */
#include "kzint/launch/start_kzint.h"

#include <spawn.h>
#include <sys/wait.h>

#include <thread>

extern char** environ;

namespace kzint {

std::string KzintPath(const cmlib::CModuleEnvironment& environment) { return environment.BinFolder + "kzint"; }

void StartKzint(const cmlib::CModuleEnvironment& environment, const std::vector<std::string>& args,
                const std::vector<std::string>& extraEnvironment) {
    cmlib::CreateFolderPath(environment.BinFolder);
    std::string program = KzintPath(environment);
    // argv[0] is the program's full path.
    std::vector<std::string> all{program};
    all.insert(all.end(), args.begin(), args.end());
    std::vector<char*> argv;
    // The pointers point into all's and added's strings, which must outlive the posix_spawn call;
    // added is a copy so that data() gives non-const pointers.
    for (std::string& arg : all) argv.push_back(arg.data());
    argv.push_back(nullptr);
    std::vector<std::string> added = extraEnvironment;
    std::vector<char*> envp;
    for (char** entry = environ; *entry; ++entry) envp.push_back(*entry);
    // Extra entries are appended after the inherited ones rather than replacing them.
    for (std::string& entry : added) envp.push_back(entry.data());
    envp.push_back(nullptr);
    pid_t pid = -1;
    // On failure it returns quietly, and no reaping thread is started.
    if (::posix_spawn(&pid, program.c_str(), nullptr, nullptr, argv.data(), envp.data()) != 0) return;
    // Not waited for, yet reaped when it ends so that it leaves no zombie.
    std::thread([pid] {
        int status = 0;
        // waitpid is retried on EINTR; pid is captured by value, so the thread needs nothing from
        // this frame.
        while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {}
    }).detach();
}

} // namespace kzint
