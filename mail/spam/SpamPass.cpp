// The spam pass over the queue: the zones' usability test, then for each
// mail the whitelist, the DNS blacklists, the blacklist words, the verdict
// and the reaction of the configured mode.
#include "mail/spam/SpamPass.h"

#include "core/FormatResourceMessage.h"
#include "core/address/AddressScan.h"
#include "core/address/IpAddressScan.h"
#include "core/codec/EncodedWords.h"
#include "core/config/FilterMatcher.h"
#include "core/config/Kavrin_Configuration.h"
#include "core/config/SettingValues.h"
#include "mail/message/MessageText.h"
#include "mail/spam/DnsBlacklists.h"
#include "mail/spam/SpamSubject.h"
#include "mail/spam/SpamWordLists.h"
#include "mail/state/MailState.h"

namespace kavrin::spam {

namespace {

using message_text::Contains;

// One MailCheck serves a whole pass, so what it learns from one mail holds for the next: a zone
// that timed out stays dropped in m_zones, and the missing operator address is logged once. It
// borrows the context, zones and word lists, which must outlive it.
class MailCheck {
public:
    MailCheck(const MailContext& mail, DnsBlacklists& zones, const SpamWordLists& lists)
        : m_mail(mail), m_zones(zones), m_whitelist(lists.Whitelist()), m_blacklist(lists.Blacklist())
    {
    }

    // Classifies one mail and reacts; false when the mail is to leave the queue.
    bool Check(cMessage& message)
    {
        m_mail.log.WriteLog(FormatResourceMessage(TextId::SpamCheckingMail, message.m_strFrom, message.m_strSubject));
        // Infected mail gets no verdict and stays in the queue even if m_bDelete is already set.
        if (message.m_bInfected)
            return true;
        // The whitelist goes first because a match saves the lookups and overrides a spam mark. A
        // mail that comes in with m_bSpam already set and matches no whitelist entry passes both
        // checks below untouched, gains no second header line and goes straight to the reaction.
        if (!Whitelisted(message)) {
            CheckDnsBlacklists(message);
            CheckBlacklist(message);
        }
        if (message.m_bSpam) {
            m_mail.log.WriteLog(FormatResourceMessage(TextId::IsSpam));
            React(message);
        } else {
            m_mail.log.WriteLog(FormatResourceMessage(TextId::NotSpam));
        }
        return !message.m_bDelete;
    }

private:
    bool Whitelisted(cMessage& message)
    {
        std::string reason;
        if (!m_whitelist || !m_whitelist->Match(message, reason))
            return false;
        m_mail.log.WriteLog(FormatResourceMessage(TextId::NotSpamByWhitelistEntry, reason));
        message.InsertHeader(kSpamCheckHeader, EncodeHeaderWords("Whitelisted - " + reason));
        message.m_bSpam = false;
        return true;
    }

    void CheckDnsBlacklists(cMessage& message)
    {
        // A copy: the header line written on a hit makes the message parse
        // its file again, which rebuilds the list.
        const std::vector<std::string> addresses = message.m_listReceivedIps;
        // Counts only addresses really looked up, so private ones use up nothing: with 3 private
        // and 30 public addresses, the first 25 public ones are asked and the last 5 are not. A
        // hit ends the loop at its next turn, which keeps the mail to one header line.
        std::size_t looked = 0;
        for (const std::string& address : addresses) {
            if (looked >= kMaxLookedUpAddresses || message.m_bSpam)
                break;
            if (IsPrivateHeaderAddress(address))
                continue;
            const std::string zone = m_zones.ListingZone(ReverseIpAddress(address));
            if (!zone.empty()) {
                message.m_bSpam = true;
                m_mail.log.WriteLog(FormatResourceMessage(TextId::SpamByDnsList, address, zone));
                message.InsertHeader(kSpamCheckHeader, EncodeHeaderWords("IP " + address + " blacklisted on " + zone));
            }
            ++looked;
        }
    }

    void CheckBlacklist(cMessage& message)
    {
        std::string reason;
        // The order matters: a mail already found to be spam is not searched, and the null test
        // guards the call to Match, which fills the reason.
        if (message.m_bSpam || !m_blacklist || !m_blacklist->Match(message, reason))
            return;
        message.m_bSpam = true;
        m_mail.log.WriteLog(FormatResourceMessage(TextId::SpamByBlacklistEntry, reason));
        message.InsertHeader(kSpamCheckHeader, EncodeHeaderWords("Blacklisted - " + reason));
    }

    void React(cMessage& message)
    {
        switch (m_mail.config.Antispam_Mode) {
        case kavrin::kSpamToOperator:
            // Without an address it would go nowhere, or to a guess: it waits.
            if (ExtractAddresses(m_mail.config.Spam_Operator).empty()) {
                if (!m_operatorMissingLogged)
                    m_mail.log.WriteLog(FormatResourceMessage(TextId::SpamOperatorMissing));
                m_operatorMissingLogged = true;
                message.m_bHeldBack = true;
                // Leaves before the subject is rewritten: SpamSubject puts its prefix before
                // whatever the file holds, so a mail held over several cycles would otherwise
                // collect one "[SPAM] " each time.
                break;
            }
            message.ReplaceSubject(SpamSubject(message));
            message.m_bDistribute = false;
            message.m_strForwardTo = m_mail.config.Spam_Operator;
            break;
        case kavrin::kSpamMarkSubject: message.ReplaceSubject(SpamSubject(message)); break;
        // Only marks the mail; Check then returns false and RunSpamPass removes it.
        case kavrin::kSpamDelete: message.m_bDelete = true; break;
        default: break; // the header line and the log line only
        }
    }

    const MailContext& m_mail;
    bool m_operatorMissingLogged = false;
    DnsBlacklists& m_zones;
    const FilterMatcher* const m_whitelist; // null: no entries
    const FilterMatcher* const m_blacklist;
};

} // namespace

bool IsPrivateHeaderAddress(const std::string& address)
{
    return Contains(address, "192.168.") || Contains(address, "127.0.0.") || Contains(address, "0.0.0.0");
}

void RunSpamPass(const MailContext& mail, NameLookup& lookup, const SpamWordLists& lists)
{
    if (!mail.config.Enable_Antispam)
        return;
    // Constructed before the queue is looked at, so the zones are tried, and unusable ones logged,
    // even when there is no mail.
    DnsBlacklists zones(mail.config.Spamservers, lookup, mail.log);
    MailState::Queue& queue = mail.state.m_queue;
    if (!queue.empty())
        mail.log.WriteLog(FormatResourceMessage(TextId::SpamCheckStarting));
    MailCheck check(mail, zones, lists);
    for (auto it = queue.begin(); it != queue.end();) {
        cMessage& message = **it;
        if (check.Check(message)) {
            ++it;
            continue;
        }
        // RemoveFile needs the message, which erase destroys with its queue entry; erase then
        // gives the next position, as the old iterator is no longer valid.
        message.RemoveFile();
        it = queue.erase(it);
    }
}

} // namespace kavrin::spam
