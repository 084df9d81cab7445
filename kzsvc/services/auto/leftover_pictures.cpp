#include "kzsvc/services/auto/leftover_pictures.h"
#include "kzsvc/services/auto/capture_name.h"
#include "kzsvc/services/auto/capture_settings.h"
#include "platform/file_replacement.h"

#include <dirent.h>
#include <fcntl.h>
#include <limits.h>
#include <unistd.h>
#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <memory>
#include <string>
#include <string_view>

namespace kzsvc {

namespace {

// The template's text before its first field, as it begins every file name.
std::string FixedStart(const std::string& fileTemplate) {
    size_t end = fileTemplate.size();
    for (std::string_view field : {":DATE:", ":TIME:"}) {
        for (size_t at = 0; at + field.size() <= fileTemplate.size(); ++at) {
            bool same = true;
            for (size_t i = 0; same && i < field.size(); ++i)
                same = std::toupper(static_cast<unsigned char>(fileTemplate[at + i])) == field[i];
            if (same) {
                end = std::min(end, at);
                break;
            }
        }
    }
    return SanitizeFileName(fileTemplate.substr(0, end));
}

struct DirCloser {
    void operator()(DIR* dir) const { ::closedir(dir); }
};

} // namespace

size_t RemoveLeftoverPictures(const CaptureSettings& settings, time_t startedAt) {
    const std::string start = FixedStart(settings.fileTemplate);
    const std::string end = settings.formatExtension.empty() ? std::string() : "." + settings.formatExtension;
    // With neither, every hidden name with the suffix would match: too wide to remove anything.
    if (start.empty() && end.empty()) return 0;
    std::unique_ptr<DIR, DirCloser> dir(::opendir(settings.folder.c_str()));
    if (!dir) return 0;
    const uid_t user = ::geteuid();
    size_t removed = 0;
    while (const dirent* entry = ::readdir(dir.get())) {
        std::string_view stem;
        if (!platform::FileReplacement::IsTemporaryName(entry->d_name, &stem) || !stem.starts_with(start)) continue;
        // A name cut short for its length has lost its extension.
        const bool cutShort = stem.size() + 8 >= NAME_MAX;
        if (!cutShort && !stem.ends_with(end)) continue;
        struct stat info {};
        if (::fstatat(::dirfd(dir.get()), entry->d_name, &info, AT_SYMLINK_NOFOLLOW) != 0) continue;
        if (!S_ISREG(info.st_mode) || info.st_uid != user || info.st_mtime >= startedAt) continue;
        if (::unlinkat(::dirfd(dir.get()), entry->d_name, 0) == 0) ++removed;
    }
    return removed;
}

} // namespace kzsvc
