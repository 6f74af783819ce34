// AgeUidList: once per cycle, after the fetch, the
// downloaded-UID list drops what it need not remember any longer: entries
// of accounts that are gone, entries old enough for their account's
// leave-on-server mode, and entries whose message was deleted on the
// server more than eight hours ago.
//
// A switched-off account (Server with a leading "!") still owns the entries
// it stored while it was on; they age like any other, so switching the
// account on again does not fetch its old mail a second time.
#include "core/config/Kavrin_Configuration.h"
#include "core/config/SettingValues.h"
#include "mail/MailProcessor.h"
#include "mail/fetch/FetchMailbox.h"
#include "mail/fetch/UidKey.h"
#include "mail/state/MailState.h"

#include <ctime>

namespace {

constexpr int64_t kSecondsPerDay = 86400;
constexpr int64_t kSecondsPerHour = 3600;

bool KeepEntry(const kavrin::DownloadedUidList::Entry& entry, const POP3_IMAP_Properties& owner, int64_t now)
{
    const int64_t age = now - entry.m_time;
    const int64_t days = age / kSecondsPerDay;
    const int64_t hours = age / kSecondsPerHour;
    if (owner.Leave_Mail_on_Host == kavrin::kLeaveMailKeepDays
        && days > static_cast<int64_t>(owner.Leave_Mail_on_Host_days) + 2)
        return false;
    if (owner.Leave_Mail_on_Host == kavrin::kLeaveMailDelete && days > 2)
        return false;
    if (days > 2000)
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
        return !owner || !KeepEntry(entry, *owner, now);
    });
}

void MailProcessor::AgeUidList()
{
    kavrin::AgeUidList(Context());
}
