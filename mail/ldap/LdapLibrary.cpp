/*
 * Opens the LDAP client library at run time and fills a table of its functions, once per process.
 * The first caller triggers the load and the outcome, table or reason, stays in a static that
 * later calls read. Callers reach the library only through that table, and only when it is
 * complete.
 */
#include "mail/ldap/LdapLibrary.h"
#include "core/FormatResourceMessage.h"

#include <dlfcn.h>

namespace kavrin {

namespace {

// The names OpenLDAP's client library goes by: 2.5 (Debian 12), 2.6 on.
constexpr const char* kLibraryNames[] = {"libldap-2.5.so.0", "libldap.so.2"};

// `calls` may be partly filled when `failure` is set, so it must not be used then.
struct Loaded {
    LdapCalls calls;
    std::string failure; // "" when every entry point was found
};

template <typename Fn>
bool Bind(void* library, const char* name, Fn& fn, std::string& failure)
{
    if (void* address = ::dlsym(library, name)) {
        fn = reinterpret_cast<Fn>(address);
        return true;
    }
    failure = FormatResourceMessage(TextId::LdapEntryPointMissing, name);
    return false;
}

Loaded Load()
{
    Loaded loaded;
    void* library = nullptr;
    // The first name that opens wins. RTLD_NOW resolves the library's symbols here, so an
    // unresolvable one fails the load instead of a later call.
    for (const char* name : kLibraryNames)
        if ((library = ::dlopen(name, RTLD_NOW | RTLD_LOCAL)) != nullptr)
            break;
    if (!library) {
        loaded.failure = FormatResourceMessage(TextId::LdapLibraryMissing);
        return loaded;
    }
    // Kept loaded for the rest of the process: lookups come again.
    LdapCalls& c = loaded.calls;
    // The && chain below stops at the first missing name, so `f` names that one and the pointers
    // after it stay null.
    std::string& f = loaded.failure;
    (void)(Bind(library, "ldap_initialize", c.initialize, f) && Bind(library, "ldap_set_option", c.set_option, f)
           && Bind(library, "ldap_get_option", c.get_option, f) && Bind(library, "ldap_sasl_bind_s", c.sasl_bind_s, f)
           && Bind(library, "ldap_search_ext_s", c.search_ext_s, f)
           && Bind(library, "ldap_first_entry", c.first_entry, f)
           && Bind(library, "ldap_count_entries", c.count_entries, f)
           && Bind(library, "ldap_get_values_len", c.get_values_len, f)
           && Bind(library, "ldap_value_free_len", c.value_free_len, f) && Bind(library, "ldap_msgfree", c.msgfree, f)
           && Bind(library, "ldap_memfree", c.memfree, f) && Bind(library, "ldap_unbind_ext_s", c.unbind_ext_s, f)
           && Bind(library, "ldap_err2string", c.err2string, f));
    return loaded;
}

} // namespace

const LdapCalls* LdapLibrary(std::string& failure)
{
    // Initialised under the language's guard for local statics: threads that arrive during the
    // load wait for it.
    static const Loaded loaded = Load();
    if (!loaded.failure.empty()) {
        failure = loaded.failure;
        return nullptr;
    }
    return &loaded.calls;
}

} // namespace kavrin
