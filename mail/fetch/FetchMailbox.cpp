// FetchMailbox: the frame of one mailbox session, common to POP3 and IMAP. It connects (plain or TLS, bound to the configured local
// address), lets the protocol dialogue log in and list the messages, holds
// the list against the downloaded-UID list, fetches what is new into
// queued messages (rules applied), deletes on the server what is due, and
// logs out.
//
// Promises: a message counts as fetched (queued, recorded by its UID,
// deleted on the server in due course) only once it has arrived complete;
// a message that failed leaves no file behind and is fetched again by a
// later session. Each fetched message is recorded by its UID on disk at
// once, and then the queue that holds it: a kill repeats at most the
// message in flight. A failed session keeps what it queued, saves the
// queue and deletes nothing more on the server. A POP3 message recorded as
// fetched by an earlier session is not fetched again: where it is due for
// deletion it is deleted before anything new is fetched, so that a session
// that fails later (a message that stalls every time) still deletes it -
// but only while it is the message that was stored: the same size as then,
// and not deleted by a session whose QUIT was answered (a server may give
// the id of a deleted message to a new one). A refused deletion is logged
// and passed over. A message at which three sessions in a row failed is
// left on the server, so that the mails behind it still come.
// A full disk ends the fetching of the mailbox as the soft time limit
// does. Only ccException is handled here (and any failure to connect);
// anything else passes to the mail cycle.
#include "core/ExceptionReason.h"
#include "core/archive/NoSpaceLeft.h"
#include "core/FormatResourceMessage.h"
#include "core/FormatText.h"
#include "core/address/RemoveControlChars.h"
#include "core/ccException.h"
#include "core/config/Kavrin_Configuration.h"
#include "core/config/SettingValues.h"
#include "core/config/StoredPort.h"
#include "mail/MailProcessor.h"
#include "mail/fetch/AccountTargets.h"
#include "mail/fetch/AddressSwitch.h"
#include "mail/fetch/FetchMailbox.h"
#include "mail/fetch/MailboxDialogue.h"
#include "mail/fetch/MessageReceiver.h"
#include "mail/fetch/MessageSwitches.h"
#include "mail/fetch/SessionBounds.h"
#include "mail/fetch/SessionFailure.h"
#include "mail/fetch/UidKey.h"
#include "mail/message/DistributionRules.h"
#include "mail/state/MailFolderSync.h"
#include "mail/state/MailState.h"
#include "net/BindRule.h"
#include "net/ConnectFailure.h"
#include "net/NetworkWaits.h"
#include "net/ccSSLSocket.h"
#include "net/tls/CertificateTrust.h"
#include "net/ccSocket.h"
#include "net/resolve/HostResolution.h"
#include "platform/files/FreeSpace.h"
#include "platform/pump/SocketEvents.h"

#include <ctime>
#include <string_view>
#include <sys/socket.h>
#include <algorithm>
#include <filesystem>
#include <functional>
#include <vector>

namespace {

// "POP3 ... nicht erfolgreich" names the protocol the session spoke.
std::string FetchFailed(const POP3_IMAP_Properties& account)
{
    return FormatResourceMessage(account.IMAP_not_POP ? TextId::ImapFetchFailed : TextId::MailboxFetchFailed);
}

using namespace kavrin;

int64_t Now()
{
    return static_cast<int64_t>(std::time(nullptr));
}

// Sessions in a row that may fail at one message before it is left on the
// server.
constexpr uint8_t kFailedSessionsBeforeLeft = 3;

// Room a fetch leaves on the disk beside the message it stores: the queue
// file, the UID list, the log and the delivery's records must still be
// written, or what was fetched could be fetched and delivered again.
constexpr std::uint64_t kRoomKeptFree = 1u << 20;

// Removes the file of a message that is being received unless the message
// has been handed on: an exception of any kind in the middle of a message
// must not leave a partial file that a later queue load would take in.
class PartialMessageGuard {
public:
    explicit PartialMessageGuard(std::unique_ptr<cMessage>& message) : m_message(message) {}
    ~PartialMessageGuard()
    {
        if (m_message)
            m_message->RemoveFile();
    }
    PartialMessageGuard(const PartialMessageGuard&) = delete;
    PartialMessageGuard& operator=(const PartialMessageGuard&) = delete;

private:
    std::unique_ptr<cMessage>& m_message;
};

// What a failure text says of the message that was arriving: its number,
// its octets so far and the last line the server sent.
std::string OctetPart(const cPOP_Message& entry, const MessageReceiver& receiver)
{
    return FormatText(" [Message %d, %d bytes, '%s']", entry.m_nNumber, receiver.Octets(),
                      RemoveControlChars(receiver.LastLine()));
}

class MailboxSession {
public:
    MailboxSession(const MailContext& mail, const POP3_IMAP_Properties& account, MailboxDialogue& dialogue,
                   BoundedSocket& bounds)
        : m_mail(mail), m_account(account), m_dialogue(dialogue), m_bounds(bounds),
          m_keyPrefix(MakeUidKey(account.Server, account.Username, {}))
    {
    }

    void Run(const std::string& greeting)
    {
        m_dialogue.Login(greeting);
        m_listing.applyLeaveOnServer = [this](cPOP_Message& entry, std::string_view uniqueId) {
            ApplyLeaveOnServer(entry, uniqueId);
        };
        m_dialogue.List(m_listing);
        CheckKnownSizes();
        // A mailbox whose listing completed gets its whole time for the messages.
        m_bounds.ListingComplete();
        if (m_listing.unsized != 0)
            m_mail.log.WriteLog(
                FormatResourceMessage(TextId::UnsizedMailsPassedOver, m_listing.unsized, m_listing.unsizedIn));
        if (m_listing.entries.Listed() == 0)
            m_mail.log.WriteLog(FormatResourceMessage(TextId::NoMailOnHost));
        else
            m_mail.log.WriteLog(FormatResourceMessage(TextId::MailsOnServer, m_listing.entries.Listed(),
                                                     m_listing.alreadyDownloaded));
        DeleteKnownOnServer();
        DownloadMessages();
        SecureDownloads();
        DeleteOnServer();
        if (m_dialogue.Logout())
            RecordDeletedAtQuit();
    }

    // Puts the queue and the files of the messages this session fetched on
    // stable storage. Runs before any deletion on the server, and after a
    // failure (where the queue is always saved) before the UIDs recorded in
    // memory can be saved.
    void SecureDownloads(bool afterFailure = false)
    {
        if (!m_fetchedNow) {
            if (afterFailure)
                m_mail.state.SaveQueue(m_mail.log);
            return;
        }
        if (!m_mail.state.SaveQueueGrown(m_mail.log))
            throw ccException(FormatResourceMessage(TextId::QueueNotSavedNothingDeleted));
        SyncMailFolder();
        m_fetchedNow = false;
    }

private:
    // The leave-on-server rule for a listed message with a key: what the
    // downloaded-UID list knows of it decides whether it is fetched and
    // whether it is deleted on the server.
    void ApplyLeaveOnServer(cPOP_Message& entry, std::string_view uniqueId)
    {
        m_key.assign(m_keyPrefix).append(uniqueId);
        const std::size_t at = m_mail.state.m_uidList.Find(m_key);
        if (at == DownloadedUidList::npos)
            return;
        const DownloadedUidList::Entry stored = m_mail.state.m_uidList.At(at);
        if (stored.m_nFailures > 0) {
            // Not fetched yet: tried again, until it failed too often.
            if (stored.m_nFailures >= kFailedSessionsBeforeLeft) {
                // Tried again only after every other message, so that it
                // holds up none of them, and still fetched once the server
                // hands it out whole.
                m_triedLast.push_back(entry.m_nNumber);
                m_mail.log.WriteLog(FormatResourceMessage(TextId::MailLeftAfterFailedSessions, entry.m_nNumber,
                                                          static_cast<int>(stored.m_nFailures)));
            }
            return;
        }
        // The message it named is gone: the id is a new message's.
        if (stored.m_bDeletedAtQuit && !m_account.IMAP_not_POP)
            return;
        const LeaveOnServer d =
            KnownMessage(m_account.Leave_Mail_on_Host, m_account.Leave_Mail_on_Host_days, stored.m_time, Now());
        if (d.alreadyDownloaded) {
            entry.m_bAlreadyDownloaded = true;
            ++m_listing.alreadyDownloaded;
        }
        if (d.deleteFromServer)
            entry.m_bDeleteFromServer = true;
        if (d.deleteRequested)
            stored.m_bDeleteRequested = true;
    }

    // A POP3 message known by its id that is due for deletion is deleted
    // unfetched only while it is the one that was stored: listed with
    // another size than then, it is another message, and is fetched.
    void CheckKnownSizes()
    {
        if (m_account.IMAP_not_POP)
            return;
        for (cPOP_Message& entry : m_listing.entries) {
            if (!entry.m_bAlreadyDownloaded || !entry.m_bDeleteFromServer)
                continue;
            const std::size_t at = StoredAt(entry);
            if (at == DownloadedUidList::npos)
                continue;
            const DownloadedUidList::Entry stored = m_mail.state.m_uidList.At(at);
            if (stored.m_nSize < 0 || stored.m_nSize == entry.m_nSize)
                continue;
            entry.m_bAlreadyDownloaded = false;
            entry.m_bDeleteFromServer = false;
            --m_listing.alreadyDownloaded;
            stored.m_bDeleteRequested = false;
        }
    }

    // The position of an entry's key in the downloaded-UID list, or npos.
    std::size_t StoredAt(const cPOP_Message& entry)
    {
        const std::string_view id = m_listing.entries.Id(entry);
        if (id.empty())
            return DownloadedUidList::npos;
        m_key.assign(m_keyPrefix).append(id);
        return m_mail.state.m_uidList.Find(m_key);
    }

    // Records a message fetched now, or a failure at it, by its key: in
    // memory and on disk at once. A session whose listing gave no key to
    // every message records nothing.
    void RecordFetched(const cPOP_Message& entry)
    {
        if (!m_listing.uidFlag)
            return;
        m_key.assign(m_keyPrefix).append(m_listing.entries.Id(entry));
        const std::size_t at = m_mail.state.m_uidList.Renew(m_key, Now());
        const DownloadedUidList::Entry stored = m_mail.state.m_uidList.At(at);
        stored.m_nSize = entry.m_nSize;
        stored.m_nKeepDays = AgeingKeepDays(m_account.Leave_Mail_on_Host, m_account.Leave_Mail_on_Host_days);
        m_mail.state.RecordUid(at, m_mail.log);
    }

    void RecordFailure(const cPOP_Message& entry)
    {
        const std::string_view id = m_listing.entries.Id(entry);
        if (!m_listing.uidFlag || id.empty())
            return;
        m_key.assign(m_keyPrefix).append(id);
        std::size_t at = m_mail.state.m_uidList.Find(m_key);
        uint8_t failures = 0;
        if (at != DownloadedUidList::npos)
            failures = m_mail.state.m_uidList.At(at).m_nFailures;
        // A first failure starts a new count (also for a message whose id
        // an older, stored one had); the time is that of the first failure.
        if (failures == 0)
            at = m_mail.state.m_uidList.Renew(m_key, Now());
        const DownloadedUidList::Entry stored = m_mail.state.m_uidList.At(at);
        stored.m_nFailures = static_cast<uint8_t>(std::min<int>(failures + 1, UINT8_MAX));
        stored.m_nSize = entry.m_nSize;
        stored.m_nKeepDays = AgeingKeepDays(m_account.Leave_Mail_on_Host, m_account.Leave_Mail_on_Host_days);
        m_mail.state.RecordUid(at, m_mail.log);
    }

    // Counts a failure at the message in flight unless dismissed: whatever
    // ends its fetch (a failure of the message, of the session, a time-out)
    // counts, except a stop of the service and a full disk.
    class FailureTally {
    public:
        FailureTally(MailboxSession& session, const cPOP_Message& entry) : m_session(session), m_entry(entry) {}
        ~FailureTally()
        {
            if (m_dismissed || NetworkWaitsEnded())
                return;
            try {
                m_session.RecordFailure(m_entry);
            } catch (const std::exception& e) {
                m_session.m_mail.log.WriteLog(FormatResourceMessage(TextId::MailboxFetchFailed) + e.what());
            }
        }
        FailureTally(const FailureTally&) = delete;
        FailureTally& operator=(const FailureTally&) = delete;
        void Dismiss() { m_dismissed = true; }

    private:
        MailboxSession& m_session;
        const cPOP_Message& m_entry;
        bool m_dismissed = false;
    };

    void DownloadMessages()
    {
        const auto last = [this](const cPOP_Message& entry) {
            return std::find(m_triedLast.begin(), m_triedLast.end(), entry.m_nNumber) != m_triedLast.end();
        };
        int downloaded = 0;
        for (cPOP_Message& entry : m_listing.entries)
            if (!entry.m_bAlreadyDownloaded && !last(entry) && !Download(entry, downloaded))
                return;
        for (cPOP_Message& entry : m_listing.entries)
            if (!entry.m_bAlreadyDownloaded && last(entry) && !Download(entry, downloaded))
                return;
    }

    // Fetches one listed message; false when the session fetches no more.
    bool Download(cPOP_Message& entry, int& downloaded)
    {
        if (m_bounds.PastSoftLimit()) {
            // What was fetched is recorded and deleted as usual; the
            // rest comes in the next cycle.
            m_mail.log.WriteLog(FormatResourceMessage(TextId::SessionSoftLimitReached, m_bounds.SoftLimitSeconds()));
            return false;
        }
        if (!RoomFor(entry)) {
            LogNoSpace(entry);
            return false;
        }
        m_mail.log.WriteLog(FormatResourceMessage(TextId::ReadingMessage, entry.m_nNumber, entry.m_nSize));
        auto message = std::make_unique<cMessage>();
        CopyParsingSwitches(m_mail.config, *message);
        message->BeginReceiving();
        FailureTally tally(*this, entry);
        // A refused fetch command ends the session; the message has no
        // file yet.
        m_dialogue.RequestMessage(entry);
        if (!ReceiveAndQueue(entry, message)) {
            if (!m_noSpace)
                return true;
            tally.Dismiss();
            // What was stored is recorded and deleted as usual; the rest
            // waits until the delivery has made room.
            LogNoSpace(entry);
            return false;
        }
        tally.Dismiss();
        entry.m_bDownloadedNow = true;
        m_fetchedNow = true;
        // Recorded as fetched first, then queued on disk: a kill in
        // between leaves its file to the next queue load, never a
        // second copy.
        RecordFetched(entry);
        (void)m_mail.state.SaveQueueGrown(m_mail.log);
        // Tested after counting: at least one message always goes through.
        return ++downloaded < m_mail.config.maxnrinonepass;
    }

    // Receives one message and hands it on; false when it failed (logged,
    // its file removed, not recorded).
    bool ReceiveAndQueue(const cPOP_Message& entry, std::unique_ptr<cMessage>& message)
    {
        PartialMessageGuard guard(message);
        MessageReceiver receiver(*message);
        try {
            m_dialogue.ReceiveMessage(entry, receiver);
            if (!receiver.NoSpaceText().empty())
                throw NoSpaceLeft(receiver.NoSpaceText());
            try {
                message->CompleteReceiving();
            } catch (const NoSpaceLeft&) {
                throw;
            } catch (const ccException& e) {
                throw SessionFailure(e.GetReason()); // the file cannot be named: no use asking for more
            }
            CopyAccountSettings(m_account, *message);
            ApplyDistributionRules(*message, m_mail.config.Rules, m_mail.state.m_queue, m_mail.log);
        } catch (const NoSpaceLeft&) {
            // The message was read to its end and is dropped (the guard
            // removes what was written); the caller stops fetching.
            m_noSpace = true;
            return false;
        } catch (const SessionFailure& e) {
            // The session's own handler reports it; the guard removes what
            // was written.
            throw SessionFailure(e.GetReason() + OctetPart(entry, receiver));
        } catch (const ccException& e) {
            // This message failed alone: it stays on the server for the next
            // cycle, and the guard removes what was written.
            m_mail.log.WriteLog(FetchFailed(m_account) + e.GetReason() + OctetPart(entry, receiver));
            m_mail.log.WriteEventWarningIfEnabled(FetchFailed(m_account) + e.GetReason());
            if (m_bounds.ConnectionLost())
                throw SessionEndAfterLoggedFailure(e.GetReason());
            return false;
        }
        CleanMessageId(message->m_strMessageId);
        if (message->m_bDelete)
            return true; // the guard removes the file of a message a rule deleted
        m_mail.state.m_queue.push_back(std::move(message));
        return true;
    }

    // Whether the disk of the message files holds the message and the room
    // kept free; a disk that cannot be asked counts as having room.
    static bool RoomFor(const cPOP_Message& entry)
    {
        const std::optional<std::uint64_t> free = FreeBytesOn(".");
        return !free || *free >= static_cast<std::uint64_t>(std::max(entry.m_nSize, 0)) + kRoomKeptFree;
    }

    // The full disk, once: where it is, the room left and the message that
    // did not fit. Logged after a dropped message's file went.
    void LogNoSpace(const cPOP_Message& entry) const
    {
        std::error_code ec;
        const std::string folder = std::filesystem::current_path(ec).string();
        const std::optional<std::uint64_t> free = FreeBytesOn(folder);
        m_mail.log.WriteLog(FormatResourceMessage(TextId::MailboxStoppedNoSpace, folder,
                                                  free ? RoomText(*free) : std::string("?"), entry.m_nNumber,
                                                  entry.m_nSize));
    }

    // POP3 messages that an earlier session fetched and recorded, and whose
    // deletion is due, go first: nothing after them can keep them on the
    // server. (IMAP marks its deletions and expunges them at the end.)
    void DeleteKnownOnServer()
    {
        if (m_account.IMAP_not_POP || m_account.Leave_Mail_on_Host == kLeaveMailKeep)
            return;
        for (cPOP_Message& entry : m_listing.entries) {
            if (!entry.m_bAlreadyDownloaded || !entry.m_bDeleteFromServer)
                continue;
            DeleteMessage(entry);
            entry.m_bDeleteFromServer = false; // done
        }
    }

    void DeleteOnServer()
    {
        const int mode = m_account.Leave_Mail_on_Host;
        if (mode == kLeaveMailKeep)
            return;
        for (const cPOP_Message& entry : m_listing.entries) {
            const bool due = (entry.m_bDownloadedNow && mode == kLeaveMailDelete)
                             || (entry.m_bDeleteFromServer && (entry.m_bHasKey || entry.m_bDownloadedNow));
            if (due)
                DeleteMessage(entry);
        }
    }

    void DeleteMessage(const cPOP_Message& entry)
    {
        if (!m_deletionAnnounced) {
            m_mail.log.WriteLog(FormatResourceMessage(TextId::DeletingMailOnHost));
            m_deletionAnnounced = true;
        }
        if (const std::string refusal = m_dialogue.DeleteMessage(entry); !refusal.empty()) {
            m_mail.log.WriteLog(refusal);
            return;
        }
        if (const std::size_t at = StoredAt(entry); at != DownloadedUidList::npos)
            m_deletedNow.push_back(at);
    }

    // The server confirmed its deletions: a message it lists later under
    // one of their ids is a new one.
    void RecordDeletedAtQuit()
    {
        for (const std::size_t at : m_deletedNow) {
            m_mail.state.m_uidList.At(at).m_bDeletedAtQuit = true;
            m_mail.state.RecordUid(at, m_mail.log);
        }
        m_deletedNow.clear();
    }

    const MailContext& m_mail;
    const POP3_IMAP_Properties& m_account;
    MailboxDialogue& m_dialogue;
    BoundedSocket& m_bounds;
    const std::string m_keyPrefix; // of this account's UID keys
    std::string m_key;                         
    MailboxListing m_listing;
    // Where the messages whose deletion the server took stand in the
    // downloaded-UID list (it only grows during a session).
    std::vector<std::size_t> m_deletedNow;
    // Messages fetched since the last SecureDownloads.
    bool m_fetchedNow = false;
    bool m_deletionAnnounced = false;
    // The last message could not be stored for lack of space.
    bool m_noSpace = false;
    // Messages that failed too many sessions in a row: fetched after all
    // the others.
    std::vector<decltype(cPOP_Message::m_nNumber)> m_triedLast;
};

// Whether the connection to the server was made (and, over TLS, its
// session did not fail) although the greeting read failed: the server
// accepted and then stayed silent, closed, or sent no proper line.
bool ServerAnswered(const LineSocketCore& socket)
{
    const auto* tls = dynamic_cast<const ccSSLSocket*>(&socket);
    return socket.m_bConnected && !(tls && tls->TlsFailed());
}

} // namespace

namespace kavrin {

void FetchMailbox(const MailContext& mail, const POP3_IMAP_Properties& account)
{
    if (!account.Server.empty() && account.Server.front() == '!')
        return; // switched off
    if (account.Server.empty()) {
        // Nothing to connect to (a value stored under a mistyped name):
        // named, not tried with an empty host.
        const std::string text = FormatResourceMessage(TextId::MailboxWithoutServer, account.Displayname, account.Username);
        mail.log.WriteLog(text);
        mail.log.WriteEventWarningIfEnabled(text);
        return;
    }
    if (const auto refusal = StoredPortRefusal(account.Server, account.Port)) {
        mail.log.WriteLog(*refusal);
        mail.log.WriteEventWarningIfEnabled(*refusal);
        return;
    }
    if (const auto refusal = MissingTargetRefusal(account)) {
        mail.log.WriteLog(*refusal);
        mail.log.WriteEventWarningIfEnabled(*refusal);
        return;
    }

    std::unique_ptr<LineSocketCore> socket;
    if (account.SSL) {
        auto tls = std::make_unique<ccSSLSocket>();
        // The server must prove the name the account knows it by, with a
        // certificate the system or the administrator's trust folder trusts.
        tls->SetPeerName(account.Server);
        std::string programFolder = mail.config.ProgramFolder;
        if (!programFolder.empty() && programFolder.back() != '/')
            programFolder += '/';
        tls->SetTrustFolder(programFolder + tls::kTrustFolderName);
        socket = std::move(tls);
    } else
        socket = std::make_unique<ccSocket>();
    socket->m_pLog = mail.log.Sink();
    // A mail's NUL bytes reach Exchange as the server sent them, a line
    // of many megabytes (an attachment without line breaks, the SEARCH
    // answer of a big mailbox) arrives in pieces instead of failing, and a
    // line ends at CR LF only: a lone CR in it is the mail's to cut; a
    // mail's lines are read in runs from where they arrived.
    socket->KeepNulBytes();
    socket->DeliverLongLinesInPieces();
    socket->CutAtCrLfOnly();
    socket->KeepTextInPlace();
    const std::string bindAddress = MailboxBindAddress(mail.config, mail.state.m_addresses);
    // A socket that cannot be created or bound fails at the connect, which
    // is reported as no connection below.
    (void)socket->Create(0, SOCK_STREAM, FD_ALL_EVENTS, BindArgument(bindAddress));

    const std::string address = ResolveHost(mail.state.m_ipCache, account.Server);
    std::string addressText = address;
    if (address == account.Server && !account.Server.empty()
        && static_cast<unsigned char>(account.Server.front()) > static_cast<unsigned char>('9'))
        addressText = "ip not found";
    mail.log.WriteLog(FormatResourceMessage(TextId::FetchingMailFrom, account.Displayname, addressText));
    socket->m_nTimeout = account.Timeout;

    std::string greeting;
    std::string failure;
    try {
        // A connect that failed and knows why says so; otherwise the
        // greeting read fails.
        if (!socket->OpenConnection(address, static_cast<unsigned>(account.Port)))
            if (std::string cause = socket->ConnectFailure(); !cause.empty())
                throw ccException(std::move(cause));
        greeting = socket->ReceiveResponse();
    } catch (...) {
        failure = CurrentExceptionReason();
    }
    if (!failure.empty() && ServerAnswered(*socket)) {
        // Connected, but the server said nothing (or closed): a failed
        // session, with why; no other local address would change that.
        if (failure == FormatResourceMessage(TextId::ReplyTimeout))
            failure += " - " + GreetingMissingText(account.Server, static_cast<unsigned>(account.Port),
                                                   socket->m_nTimeout, account.SSL);
        const std::string text = FetchFailed(account) + failure;
        mail.log.WriteLog(text);
        mail.log.WriteEventWarningIfEnabled(text);
        socket->Close();
        return;
    }
    if (!failure.empty()) {
        // No connection was made (nor a TLS session): that is reported with
        // the server and port, then why, and may lead to another local
        // address.
        const std::string text = FormatResourceMessage(TextId::MailboxPortUnreachable, account.Server, account.Port);
        mail.log.WriteLog(text);
        // Why, with the host and port; a session the socket ended for good
        // (a TLS failure) has its reason in the log already.
        if (!socket->FailureLogged()) {
            const std::string cause = socket->ConnectFailure();
            mail.log.WriteLog(cause.empty() || cause == failure ? failure : failure + " - " + cause);
        }
        mail.log.WriteEventWarningIfEnabled(text);
        if (!mail.state.m_bAddressSwitchTried && mail.config.External_source_IP == "Automatic")
            SwitchExternalAddress(mail);
        return;
    }

    BoundedSocket bounded(*socket, account.Timeout);
    const std::unique_ptr<MailboxDialogue> dialogue =
        account.IMAP_not_POP ? MakeImapDialogue(bounded, account) : MakePop3Dialogue(bounded, account);
    MailboxSession session(mail, account, *dialogue, bounded);
    // A failed session says goodbye without waiting, keeps what it queued
    // and deletes nothing more on the server.
    const auto endFailedSession = [&] {
        dialogue->LogoutAfterFailure();
        socket->Close();
        try {
            session.SecureDownloads(true);
        } catch (const ccException& secure) {
            mail.log.WriteLog(FetchFailed(account) + secure.GetReason());
        }
    };
    try {
        session.Run(greeting);
        socket->Close();
    } catch (const SessionEndAfterLoggedFailure&) {
        endFailedSession();
    } catch (const ccException& e) {
        const std::string text = FetchFailed(account) + e.GetReason();
        mail.log.WriteLog(text);
        mail.log.WriteEventWarningIfEnabled(text);
        endFailedSession();
    }
}

} // namespace kavrin

void MailProcessor::FetchMailbox(const POP3_IMAP_Properties& account)
{
    kavrin::FetchMailbox(Context(), account);
}
