#include "kzsvc/services/remote/installation.h"
#include "platform/unique_fd.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace kzsvc {

std::string DefaultPassPhrase(const std::string& certFolder) {
    const std::string path = certFolder + kPassPhraseFileName;
    platform::UniqueFd file(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK));
    struct stat info {};
    if (!file || ::fstat(file.get(), &info) != 0 || !S_ISREG(info.st_mode) || (info.st_mode & 077) != 0) return {};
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

} // namespace kzsvc
