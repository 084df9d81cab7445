#include "qon/streams/url_fetch.h"

#include <fcntl.h>
#include <unistd.h>
#include <curl/curl.h>
#include <uuid/uuid.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

namespace qon {

namespace {

// libcurl's global state lives as long as the library is loaded.
struct curl_global {
    curl_global() { curl_global_init(CURL_GLOBAL_ALL); }
    ~curl_global() { curl_global_cleanup(); }
} g_curl;

struct easy_cleanup {
    void operator()(CURL* h) const noexcept { curl_easy_cleanup(h); }
};
using easy_ptr = std::unique_ptr<CURL, easy_cleanup>;

constexpr long kConnectTimeoutMs = 15000;
constexpr long kTransferTimeoutMs = 300000;
constexpr long kMaxRedirects = 5;

std::string temporary_name() {
    std::string name;
    if (const char* tmp = std::getenv("TMP"); tmp && *tmp) {
        name = tmp;
        if (name.back() != '/') name += '/';
    }
    uuid_t id;
    uuid_generate(id);
    char text[37];
    uuid_unparse_lower(id, text);
    name += text;
    name += ".qon";
    return name;
}

// Opens a new file that nobody else can have open, and unlinks it at once so
// that closing it deletes it.
file_ptr open_anonymous_file() {
    const std::string name = temporary_name();
    const int fd = ::open(name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0) return nullptr;
    ::unlink(name.c_str());
    file_ptr file(::fdopen(fd, "w+b"));
    if (!file) ::close(fd);
    return file;
}

size_t write_block(char* data, size_t size, size_t count, void* user) {
    auto* file = static_cast<std::FILE*>(user);
    if (!file) return static_cast<size_t>(-1);
    return std::fwrite(data, size, count, file) * size;
}

// The error number closest to a failed transfer.
int error_number_of(CURLcode result, long httpStatus) {
    switch (result) {
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_RESOLVE_PROXY: return EHOSTUNREACH;
    case CURLE_COULDNT_CONNECT: return ECONNREFUSED;
    case CURLE_OPERATION_TIMEDOUT: return ETIMEDOUT;
    case CURLE_UNSUPPORTED_PROTOCOL:
    case CURLE_URL_MALFORMAT: return EINVAL;
    case CURLE_FILE_COULDNT_READ_FILE:
    case CURLE_REMOTE_FILE_NOT_FOUND: return ENOENT;
    case CURLE_LOGIN_DENIED:
    case CURLE_REMOTE_ACCESS_DENIED: return EACCES;
    case CURLE_HTTP_RETURNED_ERROR:
        if (httpStatus == 404 || httpStatus == 410) return ENOENT;
        if (httpStatus == 401 || httpStatus == 403) return EACCES;
        return EIO;
    default: return EIO;
    }
}

} // namespace

bool is_url(const char* name) { return name && std::strstr(name, "://") != nullptr; }

file_ptr fetch_url(const char* url) {
    if (!url) return nullptr;
    std::string address(url);
    for (char& c : address) {
        if (c == '\\') c = '/';
    }
    file_ptr file = open_anonymous_file();
    if (!file) return nullptr;
    easy_ptr handle(curl_easy_init());
    if (!handle) return nullptr;
    CURL* h = handle.get();
    curl_easy_setopt(h, CURLOPT_URL, address.c_str());
    curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, write_block);
    curl_easy_setopt(h, CURLOPT_WRITEDATA, file.get());
    curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT_MS, kConnectTimeoutMs);
    curl_easy_setopt(h, CURLOPT_TIMEOUT_MS, kTransferTimeoutMs);
    curl_easy_setopt(h, CURLOPT_FAILONERROR, 1L);
    curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(h, CURLOPT_MAXREDIRS, kMaxRedirects);
    curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "http,https,ftp,file");
    // A server must not redirect a download onto the local file system.
    curl_easy_setopt(h, CURLOPT_REDIR_PROTOCOLS_STR, "http,https,ftp");
    const CURLcode result = curl_easy_perform(h);
    if (result != CURLE_OK) {
        // Callers report the failure with the error number's text; closing
        // the connection and the file may set errno, so that comes first.
        long status = 0;
        curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &status);
        const int error = error_number_of(result, status);
        handle.reset();
        file.reset();
        errno = error;
        return nullptr;
    }
    if (std::fflush(file.get()) != 0 || std::fseek(file.get(), 0, SEEK_SET) != 0) return nullptr;
    return file;
}

} // namespace qon
