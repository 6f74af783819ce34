#include "net/tls/CertificateTrust.h"

#include "core/FormatResourceMessage.h"
#include "core/text/AsciiCase.h"

#include <arpa/inet.h>

#include <algorithm>
#include <filesystem>

namespace kavrin::tls {
namespace {

bool IsCertificateFileName(const std::string& name)
{
    const std::string lower = kavrin::LowerAscii(name);
    const auto endsWith = [&](std::string_view end) {
        return lower.size() > end.size() && lower.compare(lower.size() - end.size(), end.size(), end) == 0;
    };
    return endsWith(".pem") || endsWith(".crt");
}

} // namespace

std::vector<std::string> LoadTrust(const OpenSslApi& api, SSL_CTX* context, const std::string& folder)
{
    api.SSL_CTX_set_default_verify_paths(context);
    // A provider's certificate put into the folder is trusted for itself,
    // even when it was issued by a private authority the folder does not
    // hold (the system's store holds only roots, so nothing else changes).
    api.X509_STORE_set_flags(api.SSL_CTX_get_cert_store(context), X509_V_FLAG_PARTIAL_CHAIN);
    std::vector<std::string> unusable;
    std::error_code ec;
    if (folder.empty() || !std::filesystem::is_directory(folder, ec))
        return unusable;
    std::vector<std::filesystem::path> files;
    for (const auto& entry : std::filesystem::directory_iterator(folder, ec)) {
        std::error_code typeError;
        if (entry.is_regular_file(typeError) && IsCertificateFileName(entry.path().filename().string()))
            files.push_back(entry.path());
    }
    std::sort(files.begin(), files.end());
    for (const auto& file : files) {
        if (api.SSL_CTX_load_verify_locations(context, file.c_str(), nullptr) != 1)
            unusable.push_back(file.filename().string());
    }
    api.ERR_clear_error();
    return unusable;
}

bool IsAddressLiteral(const std::string& name)
{
    unsigned char address[16];
    return ::inet_pton(AF_INET, name.c_str(), address) == 1 || ::inet_pton(AF_INET6, name.c_str(), address) == 1;
}

void ExpectPeerName(const OpenSslApi& api, SSL* tls, const std::string& name, bool beforeHandshake)
{
    X509_VERIFY_PARAM* param = api.SSL_get0_param(tls);
    if (IsAddressLiteral(name)) {
        api.X509_VERIFY_PARAM_set1_ip_asc(param, name.c_str());
    } else {
        // Only the subject's alternative names count: a certificate that
        // names its server in the common name alone is what a misissued or
        // a test certificate looks like, never a mail provider's.
        api.X509_VERIFY_PARAM_set_hostflags(param,
                                            X509_CHECK_FLAG_NO_PARTIAL_WILDCARDS | X509_CHECK_FLAG_NEVER_CHECK_SUBJECT);
        api.X509_VERIFY_PARAM_set1_host(param, name.c_str(), name.size());
        if (beforeHandshake)
            api.SSL_ctrl(tls, SSL_CTRL_SET_TLSEXT_HOSTNAME, TLSEXT_NAMETYPE_host_name, const_cast<char*>(name.c_str()));
    }
    api.ERR_clear_error();
}

std::string VerifyFailureKind(long code)
{
    switch (code) {
    case X509_V_ERR_CERT_HAS_EXPIRED:
        return FormatResourceMessage(TextId::CertificateExpired);
    case X509_V_ERR_CERT_NOT_YET_VALID:
        return FormatResourceMessage(TextId::CertificateNotYetValid);
    case X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT:
    case X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT_LOCALLY:
    case X509_V_ERR_DEPTH_ZERO_SELF_SIGNED_CERT:
    case X509_V_ERR_SELF_SIGNED_CERT_IN_CHAIN:
    case X509_V_ERR_UNABLE_TO_VERIFY_LEAF_SIGNATURE:
        return FormatResourceMessage(TextId::CertificateIssuerUnknown);
    case X509_V_ERR_HOSTNAME_MISMATCH:
    case X509_V_ERR_IP_ADDRESS_MISMATCH:
        return FormatResourceMessage(TextId::CertificateWrongName);
    case X509_V_ERR_CERT_REVOKED:
        return FormatResourceMessage(TextId::CertificateRevoked);
    default:
        return FormatResourceMessage(TextId::CertificateInvalid);
    }
}

} // namespace kavrin::tls
