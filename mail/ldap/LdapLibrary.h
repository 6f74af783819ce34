// OpenLDAP's client library, loaded when the first directory lookup needs
// it. Linked at start it would be mapped into every service, with the TLS,
// SASL and PKCS #11 libraries it brings along (about a quarter of an idle
// service's memory), also where no directory lookup is ever made.
#pragma once

#include <ldap.h>

#include <string>

namespace kavrin {

// The entry points the directory lookup calls.
struct LdapCalls {
    decltype(&::ldap_initialize) initialize = nullptr;
    decltype(&::ldap_set_option) set_option = nullptr;
    decltype(&::ldap_get_option) get_option = nullptr;
    decltype(&::ldap_sasl_bind_s) sasl_bind_s = nullptr;
    decltype(&::ldap_search_ext_s) search_ext_s = nullptr;
    decltype(&::ldap_first_entry) first_entry = nullptr;
    decltype(&::ldap_count_entries) count_entries = nullptr;
    decltype(&::ldap_get_values_len) get_values_len = nullptr;
    decltype(&::ldap_value_free_len) value_free_len = nullptr;
    decltype(&::ldap_msgfree) msgfree = nullptr;
    decltype(&::ldap_memfree) memfree = nullptr;
    decltype(&::ldap_unbind_ext_s) unbind_ext_s = nullptr;
    decltype(&::ldap_err2string) err2string = nullptr;
};

// The library's entry points, loaded on the first call (any thread); null
// with the reason in `failure` when the library or an entry point is
// missing. A failed load is not tried again.
[[nodiscard]] const LdapCalls* LdapLibrary(std::string& failure);

} // namespace kavrin
