#include "kzsvc/services/remote/installation.h"
#include "cmlib/env/install_layout.h"
#include "cmlib/env/module_environment.h"
#include "platform/unique_fd.h"

#include <fcntl.h>
#include <unistd.h>
#include <cerrno>
#include <sys/stat.h>

namespace kzsvc {

std::string DefaultPassPhrase(const std::string& certFolder, std::string* ignoredBecause) {
    const std::string path = certFolder + kPassPhraseFileName;
    auto ignored = [&](const char* why) {
        if (ignoredBecause) *ignoredBecause = path + " " + why;
        return std::string();
    };
    platform::UniqueFd file(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK));
    if (!file) return errno == ENOENT ? std::string() : ignored("cannot be opened (a link or unreadable)");
    struct stat info {};
    if (::fstat(file.get(), &info) != 0 || !S_ISREG(info.st_mode)) return ignored("is not a regular file");
    if ((info.st_mode & 077) != 0) return ignored("can be read by others than its owner (chmod 600 it)");
    char text[kMaxPassPhraseLength + 1];
    size_t length = 0;
    while (length < kMaxPassPhraseLength) {
        ssize_t got = ::read(file.get(), text + length, kMaxPassPhraseLength - length);
        if (got <= 0) break;
        length += size_t(got);
    }
    std::string phrase(text, length);
    const size_t end = phrase.find_first_of("\r\n");
    if (end != std::string::npos) phrase.resize(end);
    return phrase;
}

std::string DocumentRoot(const cmlib::CModuleEnvironment& environment) {
    const std::string own = environment.EtcFolder + kDocumentRootName;
    struct stat info {};
    if (::stat(own.c_str(), &info) == 0 && S_ISDIR(info.st_mode)) return own;
    if (auto installed = cmlib::FindInstalledLayout(environment.ModuleFolder))
        return installed->dataFolder + kDocumentRootName;
    return own;
}

} // namespace kzsvc
