/*
 * Answers which local address and choice list apply by laying optional overrides over a
 * configuration that stays unchanged. The bind functions combine that answer with the
 * source-address settings, while the search for a replacement only probes and returns a candidate.
 * A switch takes effect once its result is handed to UseExternal or UseInternal, and Reset
 * uncovers the configuration again.
 */
#include "mail/state/LocalAddressesInUse.h"

#include "core/FormatResourceMessage.h"
#include "core/config/Kavrin_Configuration.h"
#include "mail/MailLog.h"
#include "net/BindRule.h"
#include "net/LocalAddressProbe.h"

namespace kavrin {

const std::string& LocalAddressesInUse::External(const Kavrin_Configuration& config) const
{
    // The reference points into this object or into config, so a later switch, rebuild or Reset
    // can change or end what it refers to.
    return m_external ? *m_external : config.ExternalAddressInUse;
}

const std::string& LocalAddressesInUse::Internal(const Kavrin_Configuration& config) const
{
    return m_internal ? *m_internal : config.InternalAddressInUse;
}

const std::vector<std::string>& LocalAddressesInUse::Choices(const Kavrin_Configuration& config) const
{
    return m_choices ? *m_choices : config.LocalAddresses;
}

void LocalAddressesInUse::RebuildChoices(const Kavrin_Configuration& config,
                                         const std::vector<std::string>& hostAddresses)
{
    m_choices = config::LocalAddressChoices(hostAddresses);
    // Copies, because seeding may change them and config is const. Reading through External and
    // Internal lets an earlier switch win over the configured value.
    std::string external = External(config);
    std::string internal = Internal(config);
    config::SeedAddressInUse(external, hostAddresses);
    config::SeedAddressInUse(internal, hostAddresses);
    // Both overrides are now set even if seeding changed nothing, so later changes to config stay
    // hidden until Reset.
    m_external = std::move(external);
    m_internal = std::move(internal);
}

void LocalAddressesInUse::Reset()
{
    // Emptied rather than set to "": an override holding an empty string would still hide the
    // configured address.
    m_external.reset();
    m_internal.reset();
    m_choices.reset();
}

std::string MailboxBindAddress(const Kavrin_Configuration& config, const LocalAddressesInUse& inUse)
{
    return BindAddress(config.External_source_IP, inUse.External(config));
}

std::string SmtpBindAddress(const Kavrin_Configuration& config, const LocalAddressesInUse& inUse)
{
    return BindAddress(config.Internal_source_IP, inUse.Internal(config));
}

std::string FindWorkingLocalAddress(const std::vector<std::string>& choices, const std::string& current,
                                    const std::string& host, unsigned port, int timeoutSeconds, const MailLog& log)
{
    for (const std::string& candidate : choices) {
        // The two choice words are settings, not addresses: never bound.
        if (candidate == current || candidate == "Default" || candidate == "Automatic")
            continue;
        const std::string failure = ProbeLocalAddress(candidate, host, port, timeoutSeconds, log.Sink());
        // An empty failure text means the probe succeeded. With choices Automatic, A, B, C and
        // current A, only B and C are probed, and C only if B fails.
        if (!failure.empty()) {
            log.WriteLog(FormatResourceMessage(TextId::LocalAddressFailed, candidate, failure));
            continue;
        }
        log.WriteLog(FormatResourceMessage(TextId::LocalAddressUnusable, current, candidate));
        return candidate;
    }
    return {};
}

} // namespace kavrin
