// AgeUidList: once per cycle, after the fetch, the
// downloaded-UID list drops what it need not remember any longer: entries
// old enough for their account's leave-on-server mode, and entries whose
// message was deleted on the server more than eight hours ago.
//
// A switched-off account (Server with a leading "!") still owns the entries
// it stored while it was on; they age like any other, so switching the
// account on again does not fetch its old mail a second time. Entries that
// no account owns (a server or user name mistyped for a cycle, an account
// moved to the other protocol under another server name) are kept for the
// days their account's ageing gave them when it last owned them, and at
// least three, so that mending the name does not fetch the mail again.
#include "core/config/Kavrin_Configuration.h"
#include "core/config/SettingValues.h"
#include "mail/MailProcessor.h"
#include "mail/fetch/FetchMailbox.h"
#include "mail/fetch/UidKey.h"
#include "mail/state/MailState.h"

#include <algorithm>
#include <ctime>

namespace {

constexpr int64_t kSecondsPerDay = 86400;
constexpr int64_t kSecondsPerHour = 3600;

// The fewest whole days an entry without owning account is kept for.
constexpr int64_t kOwnerlessKeepDays = 2;

bool KeepOwnerless(const kavrin::DownloadedUidList::Entry& entry, int64_t now)
{
    const int64_t age = now - entry.m_time;
    if (age / kSecondsPerHour > 8 && entry.m_bDeleteRequested)
        return false;
    return age / kSecondsPerDay <= std::max<int64_t>(entry.m_nKeepDays, kOwnerlessKeepDays);
}

bool KeepEntry(const kavrin::DownloadedUidList::Entry& entry, const POP3_IMAP_Properties& owner, int64_t now)
{
    const int64_t age = now - entry.m_time;
    const int64_t days = age / kSecondsPerDay;
    const int64_t hours = age / kSecondsPerHour;
    entry.m_nKeepDays = static_cast<uint16_t>(
        kavrin::AgeingKeepDays(owner.Leave_Mail_on_Host, owner.Leave_Mail_on_Host_days));
    if (owner.Leave_Mail_on_Host == kavrin::kLeaveMailKeepDays
        && days > static_cast<int64_t>(owner.Leave_Mail_on_Host_days) + 2)
        return false;
    if (owner.Leave_Mail_on_Host == kavrin::kLeaveMailDelete && days > 2)
        return false;
    if (days > kavrin::kMaxAgeingDays)
        return false;
    if (hours > 8 && entry.m_bDeleteRequested)
        return false;
    return true;
}

} // namespace

void kavrin::AgeUidList(const MailContext& mail)
{
    const auto& mailboxes = mail.config.Mailboxes;
    auto& uidList = mail.state.m_uidList;
    const int64_t now = static_cast<int64_t>(std::time(nullptr));
    // Each account's key prefix, in configuration order: the first account
    // whose prefix starts a key owns it.
    std::vector<std::pair<std::string, const POP3_IMAP_Properties*>> owners;
    owners.reserve(mailboxes.size());
    for (const auto& mailbox : mailboxes)
        owners.emplace_back(kavrin::UidKeyPrefix(mailbox->Server, mailbox->Username), mailbox.get());

    uidList.remove_if([&](const kavrin::DownloadedUidList::Entry& entry) {
        const POP3_IMAP_Properties* owner = nullptr;
        for (const auto& [prefix, account] : owners) {
            if (entry.m_strKey.starts_with(prefix)) {
                owner = account;
                break;
            }
        }
        return owner ? !KeepEntry(entry, *owner, now) : !KeepOwnerless(entry, now);
    });
}

void MailProcessor::AgeUidList()
{
    kavrin::AgeUidList(Context());
}
