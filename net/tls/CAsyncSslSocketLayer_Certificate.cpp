// Certificates: the record of the peer's certificate that the owner sees, and
// the tools that make a self-signed certificate or load one with its key for
// a server session.
#include "net/tls/CAsyncSslSocketLayer.h"

#include "core/FormatText.h"
#include "net/tls/OpenSslLibraries.h"

#include <ctime>
#include <filesystem>
#include <fstream>

using kavrin::tls::OpenSslLibraries;

namespace {

// Cuts a UTF-8 text to at most `limit` bytes without splitting a character.
void CutUtf8(std::string& text, std::size_t limit)
{
    if (text.size() <= limit)
        return;
    // The byte at the cut is the first one dropped. If it is a continuation byte (binary
    // 10xxxxxx), the cut moves back to the character's lead byte, which is dropped too. With limit
    // 4, "abc" followed by the two bytes C3 A9 has its cut at A9, moves back to 3 and leaves
    // "abc".
    std::size_t end = limit;
    while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80)
        --end;
    text.resize(end);
}

// Sorts the entries of a subject or issuer name into the record. A field that occurs twice keeps
// its last value, while entries without a field of their own are collected in order in
// OtherEntries.
void ReadName(const kavrin::tls::OpenSslApi& api, X509_NAME* name, SslCertificateName& out)
{
    if (!name)
        return;
    const int count = api.X509_NAME_entry_count(name);
    for (int i = 0; i < count; ++i) {
        X509_NAME_ENTRY* entry = api.X509_NAME_get_entry(name, i);
        if (!entry)
            continue;
        std::string text;
        unsigned char* utf8 = nullptr;
        // OpenSSL allocates the converted text, so it must go back through OpenSSL's own free
        // function. A failed conversion returns a negative length and leaves the value empty.
        const int length = api.ASN1_STRING_to_UTF8(&utf8, api.X509_NAME_ENTRY_get_data(entry));
        if (length > 0 && utf8)
            text.assign(reinterpret_cast<const char*>(utf8), static_cast<std::size_t>(length));
        if (utf8)
            api.Free(utf8);

        const int nid = api.OBJ_obj2nid(api.X509_NAME_ENTRY_get_object(entry));
        std::string* field = nullptr;
        switch (nid) {
        case NID_organizationName: field = &out.OrganizationName; break;
        case NID_organizationalUnitName: field = &out.OrganizationalUnitName; break;
        case NID_commonName: field = &out.CommonName; break;
        case NID_pkcs9_emailAddress: field = &out.EmailAddress; break;
        case NID_countryName: field = &out.CountryName; break;
        case NID_stateOrProvinceName: field = &out.StateOrProvinceName; break;
        case NID_localityName: field = &out.LocalityName; break;
        default: break;
        }
        if (field) {
            CutUtf8(text, SslCertificateName::kFieldBytes);
            *field = std::move(text);
            continue;
        }
        // Two domain components give "DC=example;DC=org;". An object identifier unknown to OpenSSL
        // has the number 0 and appears as "0=value;".
        const char* shortName = nid != NID_undef ? api.OBJ_nid2sn(nid) : nullptr;
        out.OtherEntries += shortName ? std::string(shortName) : FormatComposed("%d", nid);
        out.OtherEntries += "=" + text + ";";
        // Cutting after each entry keeps the text bounded however many entries the peer's
        // certificate holds.
        CutUtf8(out.OtherEntries, SslCertificateName::kOtherBytes);
    }
}

bool ReadTime(const kavrin::tls::OpenSslApi& api, const ASN1_TIME* time, SslCertificateTime& out)
{
    std::tm tm{};
    if (!time || api.ASN1_TIME_to_tm(time, &tm) != 1)
        return false;
    // std::tm counts years from 1900 and months from 0, so March 2030 arrives as 130 and 2 and is
    // stored as 2030 and 3. The time is UTC.
    out.Year = tm.tm_year + 1900;
    out.Month = tm.tm_mon + 1;
    out.Day = tm.tm_mday;
    out.Hour = tm.tm_hour;
    out.Minute = tm.tm_min;
    out.Second = tm.tm_sec;
    return out.Month >= 1 && out.Month <= 12;
}

} // namespace

bool CAsyncSslSocketLayer::GetPeerCertificateInfo(SslCertificateInfo& info) const
{
    if (!m_pTls || !m_bLibrariesHeld)
        return false;
    const auto& api = OpenSslLibraries::Api();
    X509* certificate = api.SSL_get1_peer_certificate(m_pTls);
    if (!certificate)
        return false;
    // Cleared only once a certificate exists: without one the caller's record stays as it was, but
    // an unreadable date leaves it partly filled although the result is false.
    info = SslCertificateInfo{};
    // The names and dates are read in place and belong to the certificate, so they are not freed
    // here and must be read before the certificate is released.
    ReadName(api, api.X509_get_subject_name(certificate), info.Subject);
    ReadName(api, api.X509_get_issuer_name(certificate), info.Issuer);
    if (!ReadTime(api, api.X509_get0_notBefore(certificate), info.ValidFrom)
        || !ReadTime(api, api.X509_get0_notAfter(certificate), info.ValidUntil)) {
        api.X509_free(certificate);
        return false;
    }
    unsigned int length = static_cast<unsigned int>(info.Fingerprint.size());
    api.X509_digest(certificate, api.EVP_sha1(), info.Fingerprint.data(), &length);
    // The owner gives this id back to AnswerCertificateCheck, which ignores any other.
    info.CheckId = m_nCheckId;
    api.X509_free(certificate);
    // This is the first failure that the verify callback recorded, with its depth in the chain; 0
    // means that it recorded none.
    info.VerifyResult = m_nVerifyError;
    info.VerifyDepth = m_nVerifyDepth;
    return true;
}

// Builds the key and certificate in memory, signs, writes both as PEM to a memory BIO and then
// saves that to disk. Failures after both objects exist go through the cleanup at the end, and
// errorText is set whenever the result is false.
bool CAsyncSslSocketLayer::CreateSelfSignedCertificate(const std::string& file, int keyBits,
                                                       const std::string& country, const std::string& state,
                                                       const std::string& locality, const std::string& organisation,
                                                       const std::string& unit, const std::string& commonName,
                                                       const std::string& email, std::string& errorText)
{
    if (LoadSslLibraries() != 0) {
        errorText = "Failed to initialize SSL library";
        return false;
    }
    const auto& api = OpenSslLibraries::Api();
    EVP_PKEY* key = api.EVP_PKEY_new();
    if (!key) {
        errorText = "Could not create key object";
        return false;
    }
    RSA* rsa = api.RSA_generate_key(keyBits, RSA_F4, nullptr, nullptr);
    X509* certificate = api.X509_new();
    if (!certificate) {
        errorText = "Could not create certificate object";
        api.EVP_PKEY_free(key);
        return false;
    }
    // Declared ahead of the first goto, because C++ forbids a jump past an initialisation into its
    // scope. The inner blocks below keep their own variables out of the way for the same reason.
    bool ok = false;
    BIO* pem = nullptr;
    if (!rsa || !api.EVP_PKEY_assign(key, EVP_PKEY_RSA, rsa)) {
        errorText = "Failed to assign rsa key to key object";
        goto done;
    }
    // The version is encoded from zero, so 2 stands for X.509 version 3.
    api.X509_set_version(certificate, 2);
    api.ASN1_INTEGER_set(api.X509_get_serialNumber(certificate), 0);
    api.X509_gmtime_adj(api.X509_getm_notBefore(certificate), 0);
    // Offset in seconds from now: 60 * 60 * 24 * 365 is 31,536,000, so the certificate is valid
    // for 365 days.
    api.X509_gmtime_adj(api.X509_getm_notAfter(certificate), 60L * 60 * 24 * 365);
    api.X509_set_pubkey(certificate, key);
    {
        X509_NAME* name = api.X509_get_subject_name(certificate);
        const std::pair<const char*, const std::string*> fields[] = {
            {"CN", &commonName}, {"C", &country}, {"ST", &state},
            {"L", &locality},    {"O", &organisation}, {"OU", &unit}};
        for (const auto& [field, value] : fields) {
            // Empty values are left out of the name. The length -1 makes OpenSSL measure the
            // string itself, and the position -1 appends the entry, so the table's order is the
            // order in the certificate.
            if (!value->empty())
                api.X509_NAME_add_entry_by_txt(name, field, MBSTRING_UTF8,
                                               reinterpret_cast<const unsigned char*>(value->c_str()), -1, -1, 0);
        }
        if (!email.empty())
            api.X509_NAME_add_entry_by_NID(name, NID_pkcs9_emailAddress, MBSTRING_UTF8,
                                           reinterpret_cast<const unsigned char*>(email.c_str()), -1, -1, 0);
        // Using the subject as issuer is what makes the certificate self-issued. The call copies
        // the name, so it has to come after the last entry was added.
        api.X509_set_issuer_name(certificate, name);
    }
    // The signature covers everything set above; a field changed after this point would make it
    // invalid.
    if (!api.X509_sign(certificate, key, api.EVP_sha1())) {
        errorText = "Failed to sign certificate";
        goto done;
    }
    pem = api.BIO_new(api.BIO_s_mem());
    if (pem) {
        // The null cipher and password arguments write the key unencrypted, so loading it needs no
        // password. The certificate follows it in the same file.
        api.PEM_ASN1_write_bio(reinterpret_cast<i2d_of_void*>(api.i2d_PrivateKey), "RSA PRIVATE KEY", pem, key,
                               nullptr, nullptr, 0, nullptr, nullptr);
        api.PEM_ASN1_write_bio(reinterpret_cast<i2d_of_void*>(api.i2d_X509), "CERTIFICATE", pem, certificate,
                               nullptr, nullptr, 0, nullptr, nullptr);
        char* data = nullptr;
        // The pointer leads into the memory BIO's own buffer, so the data has to be written out
        // before the BIO is freed.
        const long size = api.BIO_ctrl(pem, BIO_CTRL_INFO, 0, &data);
        // Written beside the target and renamed, so a reader never sees half a file.
        const std::string temporary = file + ".tmp";
        std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
        // Closing inside the condition flushes the stream, so an error that shows only then, such
        // as a full disk, still prevents the rename.
        if (out && data && size > 0 && out.write(data, size) && (out.close(), !out.fail())) {
            std::error_code error;
            std::filesystem::rename(temporary, file, error);
            ok = !error;
        }
        if (!ok) {
            std::error_code ignored;
            std::filesystem::remove(temporary, ignored);
        }
    }
    if (!ok)
        errorText = "Failed to open output file";
done:
    if (pem)
        api.BIO_free(pem);
    api.X509_free(certificate);
    api.EVP_PKEY_free(key); // frees the RSA key it was given
    return ok;
}

// Gives 0 on success, 4 when the libraries or the context cannot be had (errorText is then left
// alone), and 8 when a file or the key pair is refused. The context stays in the layer, and a
// StartSslSession without a shared context uses it; with a shared one it fails. FreeSslSession
// drops the context, so the files must be loaded again before another session.
int CAsyncSslSocketLayer::LoadCertificateAndKey(const std::string& certificateFile, const std::string& keyFile,
                                                std::string& errorText)
{
    if (!m_pTlsCtx) {
        if (LoadSslLibraries() != 0)
            return 4;
        const auto& api = OpenSslLibraries::Api();
        SSL_CTX* context = api.SSL_CTX_new(api.TLS_server_method());
        if (!context)
            return 4;
        // FreeSslSession frees only contexts that it finds in the shared table, so without this
        // entry the context would never be released.
        RegisterContext(context);
        m_pTlsCtx = context;
    }
    const auto& api = OpenSslLibraries::Api();
    if (api.SSL_CTX_use_certificate_file(m_pTlsCtx, certificateFile.c_str(), SSL_FILETYPE_PEM) <= 0) {
        // Errors left in the thread's queue could be taken for the result of a later TLS call.
        api.ERR_clear_error();
        errorText = "Could not load certificate file.";
        return 8;
    }
    if (api.SSL_CTX_use_PrivateKey_file(m_pTlsCtx, keyFile.c_str(), SSL_FILETYPE_PEM) <= 0) {
        api.ERR_clear_error();
        errorText = "Could not load key file.";
        return 8;
    }
    if (!api.SSL_CTX_check_private_key(m_pTlsCtx)) {
        api.ERR_clear_error();
        errorText = "Private key does not match the certificate public key.";
        return 8;
    }
    return 0;
}

std::string CAsyncSslSocketLayer::PeerCertificateSubject() const
{
    if (!m_bLibrariesHeld || !m_pTls)
        return "";
    const auto& api = OpenSslLibraries::Api();
    // This call adds a reference, which is given back once the subject has been copied into the
    // local buffer.
    X509* certificate = api.SSL_get1_peer_certificate(m_pTls);
    if (!certificate)
        return "";
    // The one-line form writes every byte outside printable ASCII as \xHH,
    // so a peer's name never breaks a log line; the buffer bounds it.
    char text[512] = {};
    api.X509_NAME_oneline(api.X509_get_subject_name(certificate), text, sizeof text);
    api.X509_free(certificate);
    return text;
}

std::string CAsyncSslSocketLayer::VerifyErrorText(long code) const
{
    if (!m_bLibrariesHeld)
        return "";
    const char* text = OpenSslLibraries::Api().X509_verify_cert_error_string(code);
    return text ? text : "";
}
