#pragma once
#include "cmlib/env/module_environment.h"
#include "cmlib/sockets/openssl_server.h"
#include "cmlib/sockets/sl_server.h"
#include "kzsvc/services/remote/installation.h"
#include "kzsvc/services/remote/remote_socket_thr.h"
#include "kzsvc/services/remote/screenshot_request.h"

#include <memory>
#include <string>

namespace kzsvc {

// The remote service's listener: knows the installation's certificate, key,
// CA file and key pass phrase. Base is the plain or the TLS HTTP listener;
// only the TLS one asks for them. Pictures are made on pooled threads, files
// are answered on the event loop.
template <class Base>
class kzremote_socket_managerT : public Base {
public:
    kzremote_socket_managerT() {
        cmlib::CModuleEnvironment environment(nullptr, std::string(cmlib::kEnvironmentKey).c_str());
        cmlib::CreateFolderPath(environment.CertFolder);
        certificateFile_ = environment.CertFolder + kCertificateFileName;
        privateKeyFile_ = environment.CertFolder + kPrivateKeyFileName;
        caFile_ = environment.CertFolder + kTrustFolderName + kCAFileName;
        trustFolder_ = environment.CertFolder + kTrustFolderName;
        passPhrase_ = DefaultPassPhrase(environment.CertFolder, &passPhraseFileIgnored_);
    }
    ~kzremote_socket_managerT() override { this->StopListeningIfActive(); }

    void SetPassPhrase(std::string passPhrase) { passPhrase_ = std::move(passPhrase); }
    // Why the installation's pass phrase file was not used; empty when it was
    // used or does not exist.
    const std::string& PassPhraseFileIgnored() const noexcept { return passPhraseFileIgnored_; }

    virtual std::string GetCertificateFile() { return certificateFile_; }
    virtual std::string GetPrivateKeyFile() { return privateKeyFile_; }
    virtual std::string GetPassPhrase() { return passPhrase_; }
    virtual std::string GetCAFile() { return caFile_; }
    // Stored copies of single client certificates; the TLS listener checks them.
    virtual std::string GetTrustFolder() { return trustFolder_; }

protected:
    std::unique_ptr<cmlib::socket_thr> CreateThread() override { return std::make_unique<kzremote_socket_thr>(this); }
    bool AnswersInLoop(const cmlib::http_header& request) const override { return !IsScreenshotPath(request.url); }

private:
    std::string certificateFile_;
    std::string privateKeyFile_;
    std::string caFile_;
    std::string trustFolder_;
    std::string passPhrase_;
    std::string passPhraseFileIgnored_;
};

class kzremote_socket_manager final : public kzremote_socket_managerT<cmlib::http_socket_manager> {};

class kzremotes_socket_manager final : public kzremote_socket_managerT<cmlib::https_socket_manager> {};

} // namespace kzsvc
