// OpenSslApi: the OpenSSL entry points the TLS layer calls, looked up at run
// time from libcrypto.so.3 and libssl.so.3. The headers are included for
// types and constants only; nothing here makes the program link against
// OpenSSL, so a machine without it still runs (TLS then refuses to start).
//
// Entry points whose OpenSSL 1.0 name is gone are looked up under their 3.x
// name (TLS_client_method, OPENSSL_init_ssl, SSL_get1_peer_certificate,
// SSL_get_state). A few 3.x calls replace 1.0 macros or calls whose meaning
// changed (options, error-queue clearing, retry flag, validity, key size).
// Every pointer is valid while the libraries are held (OpenSslLibraries).
#pragma once

#ifndef OPENSSL_SUPPRESS_DEPRECATED
#define OPENSSL_SUPPRESS_DEPRECATED // RSA_generate_key is still exported
#endif
#include <openssl/bio.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rsa.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

// X(symbol): one entry point of libcrypto.so.3, member and lookup name alike.
#define KAVRIN_LIBCRYPTO_ENTRIES(X)                                                               \
    X(BIO_ctrl_pending) X(BIO_read) X(BIO_ctrl) X(BIO_write) X(BIO_ctrl_get_write_guarantee)      \
    X(BIO_new_bio_pair) X(BIO_new) X(BIO_free) X(BIO_free_all) X(i2t_ASN1_OBJECT) X(OBJ_obj2nid)                  \
    X(X509_NAME_ENTRY_get_object) X(X509_NAME_get_entry) X(X509_NAME_entry_count)                 \
    X(X509_get_subject_name) X(X509_get_issuer_name) X(OBJ_nid2sn) X(X509_NAME_ENTRY_get_data)    \
    X(X509_STORE_CTX_set_error) X(X509_digest) X(EVP_sha1) X(X509_STORE_CTX_get_current_cert)     \
    X(X509_STORE_CTX_get_error) X(X509_free) X(X509_get_pubkey) X(BN_num_bits) X(EVP_PKEY_free)   \
    X(X509_STORE_CTX_get_ex_data) X(X509_NAME_oneline) X(X509_verify_cert_error_string)           \
    X(X509_STORE_CTX_get_error_depth) X(ERR_get_error) X(ERR_error_string)                        \
    X(ASN1_STRING_to_UTF8) X(CRYPTO_free) X(RSA_generate_key) X(X509_set_version)                 \
    X(X509_gmtime_adj) X(X509_set_pubkey) X(X509_NAME_add_entry_by_txt)                           \
    X(X509_NAME_add_entry_by_NID) X(X509_set_issuer_name) X(X509_sign) X(EVP_PKEY_new)            \
    X(EVP_PKEY_assign) X(X509_new) X(ASN1_INTEGER_set) X(X509_get_serialNumber)                   \
    X(PEM_write_PrivateKey) X(PEM_ASN1_write_bio) X(i2d_X509) X(BIO_s_mem) X(i2d_PrivateKey)      \
    /* 3.x replacements of 1.0 macros */                                                          \
    X(ERR_clear_error) X(BIO_test_flags) X(X509_get0_notBefore) X(X509_get0_notAfter)             \
    X(ASN1_TIME_to_tm) X(EVP_PKEY_get_base_id) X(EVP_PKEY_get_bits)          \
    X(X509_getm_notBefore) X(X509_getm_notAfter)                                                  \
    /* the peer's name, checked by the verification */                                            \
    X(X509_VERIFY_PARAM_set1_host) X(X509_VERIFY_PARAM_set1_ip_asc) X(X509_VERIFY_PARAM_set_hostflags) \
    /* a trusted certificate is an anchor even when its issuer is not trusted */                 \
    X(X509_STORE_set_flags)                                                                       \
    /* Ed25519 keys and signatures (the antivirus file list) */                                   \
    X(EVP_PKEY_CTX_new_id) X(EVP_PKEY_CTX_free) X(EVP_PKEY_keygen_init) X(EVP_PKEY_keygen)        \
    X(EVP_MD_CTX_new) X(EVP_MD_CTX_free) X(EVP_DigestSignInit) X(EVP_DigestSign)                  \
    X(EVP_DigestVerifyInit) X(EVP_DigestVerify) X(BIO_new_mem_buf) X(PEM_read_bio_PUBKEY)         \
    X(PEM_write_bio_PUBKEY) X(PEM_read_bio_PrivateKey) X(PEM_write_bio_PrivateKey)                \
    /* SHA-256 (the digests that bind the antivirus files) */                                     \
    X(EVP_sha256) X(EVP_DigestInit_ex) X(EVP_DigestUpdate) X(EVP_DigestFinal_ex)

// X(symbol): one entry point of libssl.so.3.
#define KAVRIN_LIBSSL_ENTRIES(X)                                                                  \
    X(SSL_state_string_long) X(SSL_get_state) X(SSL_set_info_callback) X(SSL_set_bio)             \
    X(SSL_set_connect_state) X(SSL_set_session) X(BIO_f_ssl) X(SSL_new) X(SSL_CTX_new)            \
    X(TLS_client_method) X(TLS_server_method) X(OPENSSL_init_ssl) X(SSL_CTX_free) X(SSL_free) X(SSL_get_error)         \
    X(SSL_shutdown) X(SSL_alert_type_string_long) X(SSL_alert_desc_string_long)                   \
    X(SSL_CTX_set_verify) X(SSL_CTX_get_cert_store) X(SSL_get_verify_result)                      \
    X(SSL_get1_peer_certificate) X(SSL_get_version) X(SSL_get_current_cipher)                     \
    X(SSL_CIPHER_get_name) X(SSL_CIPHER_get_version) X(SSL_get_ex_data_X509_STORE_CTX_idx)        \
    X(SSL_CTX_load_verify_locations) X(SSL_ctrl) X(SSL_set_accept_state)                          \
    X(SSL_CTX_use_PrivateKey_file) X(SSL_CTX_use_certificate_file) X(SSL_CTX_check_private_key)   \
    /* options are 64-bit calls now; SSL_ctrl(32) is a no-op */                                   \
    X(SSL_get_options) X(SSL_set_options) X(SSL_clear_options)                                    \
    /* the system's trust store; the session's verification parameters */                         \
    X(SSL_CTX_set_default_verify_paths) X(SSL_get0_param)

namespace kavrin::tls {

struct OpenSslApi {
#define KAVRIN_DECLARE_ENTRY(symbol) decltype(&::symbol) symbol = nullptr;
    KAVRIN_LIBCRYPTO_ENTRIES(KAVRIN_DECLARE_ENTRY)
    KAVRIN_LIBSSL_ENTRIES(KAVRIN_DECLARE_ENTRY)
#undef KAVRIN_DECLARE_ENTRY

    // BIO_should_retry is a macro over BIO_test_flags.
    bool ShouldRetry(BIO* bio) const { return BIO_test_flags(bio, BIO_FLAGS_SHOULD_RETRY) != 0; }
    // CRYPTO_free takes the caller's file and line since 1.1.
    void Free(void* p) const { CRYPTO_free(p, __FILE__, __LINE__); }
};

} // namespace kavrin::tls
