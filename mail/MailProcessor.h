// MailProcessor: the mail-processing half of the service's application
// object. It is the configuration (as its base) together with everything
// the mail work keeps between and within cycles: the message queue, the
// sent-message list, the downloaded-UID list, the host-name cache, the
// cycle guard, the address-switch flag and the log sink. Each group of
// member functions lives in a file of its own (state files in
// mail/state/, mailbox sessions, delivery, cycle ...). The service's
// CKavrinSrvApp derives from it and sets m_pLog to itself.
//
// All of it runs on the service thread. Every file name is relative to the
// working directory, which the service makes the program folder.
#pragma once

#include "core/config/Kavrin_Configuration.h"
#include "mail/message/cMessage.h"
#include "mail/state/cMessage_Sent.h"
#include "mail/state/cUID_Downloaded.h"
#include "net/IP_Pair.h"

#include <ctime>
#include <list>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class Dialog_with_Logfile_and_Trigger;

class MailProcessor : public Kavrin_Configuration {
public:
    MailProcessor() = default;
    virtual ~MailProcessor();
    MailProcessor(const MailProcessor&) = delete;
    MailProcessor& operator=(const MailProcessor&) = delete;

    // --- queue and state files (mail/state/) ----------------------------
    // Appends the queued messages of Messages.tmp (converting the older
    // format) and every stray ".msg" file to m_queue; logs its failures.
    void LoadQueue();
    // Reads an older-format Messages.tmp into the queue and rewrites it in
    // the current format; false when the file is missing or not that format.
    bool ConvertOldQueue(std::vector<std::string>& referencedFiles);
    // Writes Messages.tmp from m_queue (complete or not at all); logs failures.
    void SaveQueue();
    // Frees the message objects; their files stay.
    void FreeQueue();
    void LoadSentList();
    // Drops entries 720 minutes old or older, then writes msgids.tmp.
    void SaveSentList();
    // Adds delivered addresses to the sent-message list and puts them on
    // disk at once, so a service that dies later in the cycle still knows
    // what Exchange has. They are appended to the file this object last
    // wrote; otherwise (or when that fails) the whole file is written anew.
    void RecordSent(const std::vector<cMessage_Sent>& entries);
    void FreeSentList();
    void LoadUidList();
    void SaveUidList();
    void FreeUidList();
    void LoadIpCache();
    void SaveIpCache();
    void FreeIpCache();
    // One statistics row for a delivered message and one recipient. Throws
    // ccException when the row cannot be written or the message file is
    // missing (text 207); a file that cannot be opened is passed over.
    void AppendMailStats(cMessage& message, const std::string& recipient);

    // --- delivery to Exchange (mail/delivery/) ---------------------------
    // The delivery step of a cycle: queued inbound mail to Exchange by SMTP,
    // with the configured reactions to refusals.
    void SendToExchange();
    // Notices straight to the mail exchanger of a message's sender.
    void SendVirusWarningToSender(const cMessage& message);
    void SendSpamAutoReply(const cMessage& message);

    // --- mailbox sessions (mail/fetch/) ----------------------------------
    // Collects the new mail of one account (POP3 or IMAP) into the queue
    // and the downloaded-UID list and handles the session's own failures;
    // an account whose Server begins with "!" is switched off.
    void FetchMailbox(const POP3_IMAP_Properties& account);
    // Ages the downloaded-UID list after the fetch of a cycle: drops the
    // entries that no account owns any more or that are old enough.
    void AgeUidList();

    // --- logging -------------------------------------------------------
    // One line to the log sink (nothing without one).
    void WriteLog(const std::string& text) const;
    // The same text to the system's event log when Enable_Eventlog is set.
    void WriteEventWarningIfEnabled(const std::string& text) const;
    // Sets the sink of this object and of the message code.
    void SetLog(Dialog_with_Logfile_and_Trigger* log);

    // --- mail cycle (mail/cycle/) ------------------------------------------
    // One whole cycle: dial-up, state files, every mailbox (unless
    // onlyDeliver), UID ageing, delivery, hang-up, state saved and freed.
    // Returns at once while a cycle runs; never throws.
    void RunMailCycle(int onlyDeliver);
    // The cycle as an administrator or the run loop starts it: only while
    // idle, between the texts 210 and 209, with m_bIdle cleared meanwhile.
    // False (nothing done) when not idle.
    bool RunAnnouncedCycle(int onlyDeliver);
    // Whether a fixed poll time falls on the weekday, hour and minute of when.
    [[nodiscard]] bool IsScheduledTime(std::time_t when) const;

    // --- state of the mail processing -------------------------------------
    std::list<std::unique_ptr<cMessage>> m_queue; // in queue order
    std::list<cMessage_Sent> m_sentList;          // in order of insertion
    std::list<cUID_Downloaded> m_uidList;         // in order of insertion
    IpCache m_ipCache;                            // in order of insertion
    bool m_bCycleRunning = false;                 // a cycle runs: the re-entry guard
    bool m_bAddressSwitchTried = false;           // a session tried the other local address
    bool m_bIdle = false;                         // no cycle runs (set by the run loop)
    bool m_bForceAvUpdate = false;                // next antivirus check regardless of interval
    Dialog_with_Logfile_and_Trigger* m_pLog = nullptr; // not owned; may be null

private:
    // msgids.tmp as this object last wrote it: its entry count and the byte
    // its entries end at. Empty when unknown, which makes the next record
    // write the whole file.
    struct SentFileExtent {
        std::size_t count = 0;
        std::uint64_t end = 0;
    };
    std::optional<SentFileExtent> m_sentFile;
};
