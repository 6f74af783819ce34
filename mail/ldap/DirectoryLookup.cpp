/*
 * Runs one short LDAP session per lookup: connect and bind anonymously, find the search base, then
 * search the subtree below it with an escaped filter. No connection is kept between lookups. The
 * functions that take no settings pass on a copy of the process-wide ones, which a mutex guards. A
 * failed connect, a missing base or a failed search ends the lookup as known with a reason, and
 * the smart pointers release whatever was opened by then.
 */
#include "mail/ldap/DirectoryLookup.h"

#include "core/ExceptionReason.h"
#include "core/FormatResourceMessage.h"
#include "mail/ldap/LdapLibrary.h"

#include <memory>
#include <mutex>
#include <sys/time.h>

namespace kavrin {

namespace {

std::mutex g_settingsLock;
DirectorySettings g_settings;

// Unbinding also frees the handle, so it must happen exactly once. A unique_ptr skips its deleter
// for null, so the empty handles that report a failed connect never reach the library.
struct LdapCloser {
    const LdapCalls* api;
    void operator()(LDAP* ld) const { api->unbind_ext_s(ld, nullptr, nullptr); }
};
using LdapHandle = std::unique_ptr<LDAP, LdapCloser>;

struct MessageFree {
    const LdapCalls* api;
    void operator()(LDAPMessage* m) const { api->msgfree(m); }
};
using LdapResult = std::unique_ptr<LDAPMessage, MessageFree>;

struct ValuesFree {
    const LdapCalls* api;
    void operator()(berval** v) const { api->value_free_len(v); }
};

struct TextFree {
    const LdapCalls* api;
    void operator()(char* text) const { api->memfree(text); }
};

// The text of what failed, with the library's text for its result code.
std::string Failure(const LdapCalls& api, int textId, int rc)
{
    return FormatResourceMessage(textId, api.err2string(rc));
}

// A bound connection, or null with the reason in `failure`.
LdapHandle Connect(const LdapCalls& api, const DirectorySettings& settings, std::string& failure)
{
    LDAP* raw = nullptr;
    const int rc = api.initialize(&raw, settings.uri.empty() ? nullptr : settings.uri.c_str());
    if (rc != LDAP_SUCCESS || !raw) {
        failure = Failure(api, TextId::LdapNoServer, rc);
        return LdapHandle(nullptr, LdapCloser{&api});
    }
    // Owned from here on, so the early returns below unbind it too.
    LdapHandle ld(raw, LdapCloser{&api});
    const int version = LDAP_VERSION3;
    timeval connect{settings.connectTimeoutSeconds, 0};
    timeval search{settings.searchTimeoutSeconds, 0};
    // These have to be in place before the bind, which already connects under them. With referrals
    // off the library does not follow an answer to other servers, so the lookup stays with the one
    // it bound to.
    if (api.set_option(raw, LDAP_OPT_PROTOCOL_VERSION, &version) != LDAP_OPT_SUCCESS
        || api.set_option(raw, LDAP_OPT_NETWORK_TIMEOUT, &connect) != LDAP_OPT_SUCCESS
        || api.set_option(raw, LDAP_OPT_TIMEOUT, &search) != LDAP_OPT_SUCCESS
        || api.set_option(raw, LDAP_OPT_REFERRALS, LDAP_OPT_OFF) != LDAP_OPT_SUCCESS) {
        failure = FormatResourceMessage(TextId::LdapOptionsRefused);
        return LdapHandle(nullptr, LdapCloser{&api});
    }
    // An anonymous simple bind; it also opens the connection, so an
    // unreachable server ends the lookup here.
    berval none{0, nullptr};
    if (const int bind = api.sasl_bind_s(raw, nullptr, LDAP_SASL_SIMPLE, &none, nullptr, nullptr, nullptr);
        bind != LDAP_SUCCESS) {
        failure = Failure(api, TextId::LdapBindFailed, bind);
        return LdapHandle(nullptr, LdapCloser{&api});
    }
    return ld;
}

// The root DSE's defaultNamingContext, else the configured BASE; "" when
// neither is there.
std::string SearchBase(const LdapCalls& api, LDAP* ld, const DirectorySettings& settings)
{
    char attribute[] = "defaultNamingContext";
    char* attributes[] = {attribute, nullptr};
    timeval limit{settings.searchTimeoutSeconds, 0};
    LDAPMessage* raw = nullptr;
    const int rc = api.search_ext_s(ld, "", LDAP_SCOPE_BASE, "(objectClass=*)", attributes, 0, nullptr, nullptr,
                                    &limit, 1, &raw);
    // Owned before rc is looked at, because OpenLDAP can hand back a result that must be freed
    // even when the search fails.
    LdapResult result(raw, MessageFree{&api});
    if (rc == LDAP_SUCCESS) {
        if (LDAPMessage* entry = api.first_entry(ld, raw)) {
            std::unique_ptr<berval*, ValuesFree> values(api.get_values_len(ld, entry, attribute), ValuesFree{&api});
            // A berval carries its length and need not end in a null byte. A missing or empty
            // value falls through to the configured base.
            if (values && values.get()[0] && values.get()[0]->bv_len > 0)
                return std::string(values.get()[0]->bv_val, values.get()[0]->bv_len);
        }
    }
    char* base = nullptr;
    // OpenLDAP allocates the text for this option and leaves freeing it to the caller; the string
    // is built before `owned` does so.
    if (api.get_option(ld, LDAP_OPT_DEFBASE, &base) == LDAP_OPT_SUCCESS && base) {
        std::unique_ptr<char, TextFree> owned(base, TextFree{&api});
        return std::string(base);
    }
    return {};
}

} // namespace

void SetDirectorySettings(const DirectorySettings& settings)
{
    std::lock_guard guard(g_settingsLock);
    g_settings = settings;
}

// Returns a copy made under the lock, so a running lookup keeps one consistent set while another
// thread changes the settings.
DirectorySettings GetDirectorySettings()
{
    std::lock_guard guard(g_settingsLock);
    return g_settings;
}

// Each byte with a meaning in filter syntax becomes a backslash and two hex digits: "a*b" gives
// (&(proxyAddresses=smtp:a\2ab)), since '*' is 0x2a. A null byte is escaped too, because the
// filter is later passed as a C string and would end there.
std::string ProxyAddressFilter(std::string_view address)
{
    static const char hex[] = "0123456789abcdef";
    std::string filter = "(&(proxyAddresses=smtp:";
    for (const char c : address) {
        const auto byte = static_cast<unsigned char>(c);
        if (c == '*' || c == '(' || c == ')' || c == '\\' || byte == 0) {
            filter += '\\';
            filter += hex[byte >> 4];
            filter += hex[byte & 15];
        } else {
            filter += c;
        }
    }
    filter += "))";
    return filter;
}

DirectoryAnswer LookUpAddressInDirectory(std::string_view address, const DirectorySettings& settings)
{
    // Decided before the library is loaded or a server contacted: 203 bytes go on, 204 are
    // answered here.
    if (address.size() > kMaxDirectoryAddress)
        return {true, FormatResourceMessage(TextId::LdapAddressTooLong)};
    try {
        std::string failure;
        const LdapCalls* api = LdapLibrary(failure);
        if (!api)
            return {true, failure};
        LdapHandle ld = Connect(*api, settings, failure);
        if (!ld)
            return {true, failure};
        const std::string base = SearchBase(*api, ld.get(), settings);
        if (base.empty())
            return {true, FormatResourceMessage(TextId::LdapNoSearchBase)};
        const std::string filter = ProxyAddressFilter(address);
        // Only the number of entries matters, so no attributes are requested.
        char noAttributes[] = LDAP_NO_ATTRS;
        char* attributes[] = {noAttributes, nullptr};
        timeval limit{settings.searchTimeoutSeconds, 0};
        LDAPMessage* raw = nullptr;
        const int rc = api->search_ext_s(ld.get(), base.c_str(), LDAP_SCOPE_SUBTREE, filter.c_str(), attributes, 0,
                                         nullptr, nullptr, &limit, 1, &raw);
        LdapResult result(raw, MessageFree{api});
        // Only a search that ran to its end without a single entry says that
        // nobody has the address.
        if (rc != LDAP_SUCCESS)
            return {true, Failure(*api, TextId::LdapSearchFailed, rc)};
        // Only a count of 0 makes the address unknown; the -1 that OpenLDAP returns for an error
        // still counts as known.
        return {api->count_entries(ld.get(), raw) != 0, {}};
    } catch (...) {
        return {true, CurrentExceptionReason()};
    }
}

bool IsAddressInDirectory(std::string_view address, const DirectorySettings& settings)
{
    return LookUpAddressInDirectory(address, settings).known;
}

} // namespace kavrin

kavrin::DirectoryAnswer LookUpAddressInDirectory(std::string_view address)
{
    return kavrin::LookUpAddressInDirectory(address, kavrin::GetDirectorySettings());
}

bool IsAddressInDirectory(std::string_view address)
{
    return LookUpAddressInDirectory(address).known;
}
