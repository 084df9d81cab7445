#pragma once
#include <cstddef>
#include <string>

namespace cmlib {
class CModuleEnvironment;
} // namespace cmlib

// The remote service's files in the installation's certificate folder.
namespace kzsvc {

inline constexpr const char* kCertificateFileName = "kzremotesvc_cert.pem";
inline constexpr const char* kPrivateKeyFileName = "kzremotesvc_pkey.pem";
// First line: the pass phrase of the private key file. Only the owner may read it.
inline constexpr const char* kPassPhraseFileName = "kzremotesvc_pkey.pass";
inline constexpr const char* kTrustFolderName = "trust/";
inline constexpr const char* kCAFileName = "kzca_cert.pem";
inline constexpr const char* kDocumentRootName = "http/glremotesvc/";
// The longest pass phrase the service takes from anywhere.
inline constexpr size_t kMaxPassPhraseLength = 511;

// The installation's pass phrase of the private key: the first line of the
// pass phrase file in certFolder. Empty when the file is missing, is not a
// regular file or can be read by others than its owner; in the last two
// cases ignoredBecause, when given, receives why the file was not used.
std::string DefaultPassPhrase(const std::string& certFolder, std::string* ignoredBecause = nullptr);

// The document root: the etc folder's http/glremotesvc/ when it exists (a
// build tree's, or pages a user put there), else an installed suite's, which
// comes with its read-only data.
std::string DocumentRoot(const cmlib::CModuleEnvironment& environment);

} // namespace kzsvc
