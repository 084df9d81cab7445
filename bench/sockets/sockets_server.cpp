// Serves a document root over HTTP or HTTPS with the socket server templates,
// for the benchmark script and for trying the server by hand.
//
//   sockets_server --root DIR [--port N] [--log FILE] [--level N]
//                  [--https --cert FILE --key FILE --ca FILE --trust DIR]
//
// The HTTPS key's pass phrase is read from the environment variable
// GLASSPANE_PASS_PHRASE, never from the command line. Port 0 takes a free
// port; the port is printed as "listening on port N". Runs until SIGINT or SIGTERM.
#include "cmlib/sockets/testing/docroot_server.h"

#include <signal.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

using cmlib::testing::docroot_http_manager;
using cmlib::testing::docroot_https_manager;
using cmlib::testing::docroot_settings;
using cmlib::testing::memory_log;

namespace {

struct Options {
    docroot_settings settings;
    uint16_t port = 0;
    bool https = false;
    std::string logFile;
    int level = 1;
};

std::string Folder(std::string path) {
    if (!path.empty() && path.back() != '/') path += '/';
    return path;
}

bool Parse(int argc, char** argv, Options& options) {
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        const bool hasValue = i + 1 < argc;
        if (arg == "--https") {
            options.https = true;
        } else if (!hasValue) {
            return false;
        } else if (arg == "--root") {
            options.settings.documentRoot = Folder(argv[++i]);
        } else if (arg == "--port") {
            options.port = uint16_t(std::atoi(argv[++i]));
        } else if (arg == "--log") {
            options.logFile = argv[++i];
        } else if (arg == "--level") {
            options.level = std::atoi(argv[++i]);
        } else if (arg == "--cert") {
            options.settings.certificateFile = argv[++i];
        } else if (arg == "--key") {
            options.settings.privateKeyFile = argv[++i];
        } else if (arg == "--ca") {
            options.settings.caFile = argv[++i];
        } else if (arg == "--trust") {
            options.settings.trustFolder = Folder(argv[++i]);
        } else {
            return false;
        }
    }
    return !options.settings.documentRoot.empty();
}

template <class Manager>
int Serve(const Options& options, memory_log& log, const sigset_t& stopSignals) {
    Manager server(options.settings);
    try {
        server.Listen(options.port, &log, 0x7fffffff);
    } catch (const cmlib::exception& e) {
        std::fprintf(stderr, "sockets_server: %s\n", e.what());
        return 1;
    }
    std::printf("listening on port %u\n", unsigned(server.GetPort()));
    std::fflush(stdout);
    int signal = 0;
    sigwait(&stopSignals, &signal);
    server.StopListening();
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    Options options;
    if (!Parse(argc, argv, options)) {
        std::fprintf(stderr,
                     "usage: sockets_server --root DIR [--port N] [--log FILE] [--level N]\n"
                     "                      [--https --cert FILE --key FILE --ca FILE --trust DIR]\n");
        return 2;
    }
    if (const char* passPhrase = std::getenv("GLASSPANE_PASS_PHRASE")) options.settings.passPhrase = passPhrase;
    // Blocked in every thread, taken by sigwait in this one.
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGINT);
    sigaddset(&stopSignals, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);
    signal(SIGPIPE, SIG_IGN);

    memory_log log(options.level, options.logFile, false);
    return options.https ? Serve<docroot_https_manager>(options, log, stopSignals)
                         : Serve<docroot_http_manager>(options, log, stopSignals);
}
