// MailProcessor: the mail-processing half of the service's application
// object. It holds the mail state (mail/state/MailState.h: queue,
// sent-message list, downloaded-UID list, host-name cache, local addresses
// in use), the cycle guard, the idle flag and the log sink, and it reads
// the configuration it is given, which its owner loads and keeps (the
// service's CKavrinSrvApp holds both, and gives it the service's log sink).
//
// It carries the design's operation names. Each of them makes a
// MailContext (the configuration read-only, the state, the log) and hands
// it to the step that does the work; the steps never see the processor:
//   cycle        mail/cycle/MailCycle.cpp (the list of a cycle's steps)
//   mailboxes    mail/fetch/FetchMailbox.cpp, UidListAgeing.cpp
//   delivery     mail/delivery/ (ExchangeDelivery)
//   relay        mail/relay/ (OutgoingRelay)
//   spam pass    mail/spam/ (SpamPass)
//   state files  mail/state/
//   antivirus    mail/av/ (update check, virus pass, attachment scan)
//
// All of it runs on the service thread. Every file name is relative to the
// working directory, which the service makes the program folder.
#pragma once

#include "mail/MailContext.h"
#include "mail/av/AntivirusRecord.h"
#include "core/CycleKind.h"
#include "mail/spam/SpamWordLists.h"
#include "mail/state/MailState.h"

#include <cstdint>
#include <ctime>
#include <functional>
#include <span>
#include <string>

class Dialog_with_Logfile_and_Trigger;
class Kavrin_Configuration;
class POP3_IMAP_Properties;

class MailProcessor {
public:
    // Reads `config` for as long as it lives; the owner keeps it alive and
    // calls ConfigurationLoaded after each load. The antivirus driver writes
    // its two values where `avRecord` points (the owner's configuration);
    // without one it keeps them itself, starting from the configuration's.
    explicit MailProcessor(const Kavrin_Configuration& config, kavrin::av::AntivirusRecord avRecord = {});
    virtual ~MailProcessor();
    MailProcessor(const MailProcessor&) = delete;
    MailProcessor& operator=(const MailProcessor&) = delete;

    // --- queue and state files (mail/state/) ----------------------------
    void LoadQueue();
    [[nodiscard]] bool ConvertOldQueue(std::vector<std::string>& referencedFiles);
    void SaveQueue();
    void FreeQueue();
    void LoadSentList();
    void SaveSentList();
    void FreeSentList();
    void LoadUidList();
    void SaveUidList();
    void FreeUidList();
    void LoadIpCache();
    void SaveIpCache();
    void FreeIpCache();
    void AppendMailStats(cMessage& message, const std::string& recipient);

    // --- delivery to Exchange (mail/delivery/) ---------------------------
    // The delivery step of a cycle: queued inbound mail to Exchange by SMTP,
    // with the configured reactions to refusals.
    void SendToExchange();

    // --- outgoing relay (mail/relay/) ---------------------------------------
    // Forwards the queued outgoing mail when relaying is on and due (the
    // cycle passes afterFetch true, the run loop's minute block false).
    // Outside a cycle the queue lives only in its file: it is loaded for the
    // connection under the cycle guard, then saved and freed, so nothing
    // else loads or writes it meanwhile. Never throws; failures are logged.
    void CheckOutgoingQueue(bool afterFetch);
    // One relay connection over the queue in memory.
    void SendOutgoingMail();

    // --- spam pass (mail/spam/) ------------------------------------------
    // Marks, redirects or deletes the spam in the queue (Enable_Antispam).
    // A rewrite of a message file that fails ends the pass with its
    // ccException; the queue then still holds each of its messages once.
    void RunSpamPass();

    // --- mailbox sessions (mail/fetch/) ----------------------------------
    // Collects the new mail of one account (POP3 or IMAP) into the queue
    // and the downloaded-UID list and handles the session's own failures;
    // an account whose Server begins with "!" is switched off.
    void FetchMailbox(const POP3_IMAP_Properties& account);
    // Ages the downloaded-UID list after the fetch of a cycle: drops the
    // entries that no account owns any more or that are old enough.
    void AgeUidList();

    // --- antivirus (mail/av/) ------------------------------------------------
    // The signature update check of a cycle (before the fetch); a
    // delivery-only cycle updates whether or not it is due.
    void CheckAntivirusUpdate(kavrin::CycleKind kind);
    // Scans every queued message, turns infected ones into alert mails and
    // holds back what could not be cleared.
    void RunVirusPass();
    // Scans one attachment with the configured scanner; true when infected.
    [[nodiscard]] bool ScanFileForVirus(const std::string& name, std::span<const std::uint8_t> data,
                                        std::string& report);
    // Starts and unloads the engine once to record its version text.
    void RecordEngineVersion();

    // --- logging -------------------------------------------------------
    // One line to the log sink (nothing without one).
    void WriteLog(const std::string& text) const;
    // The same text to the system's event log when Enable_Eventlog is set.
    void WriteEventWarningIfEnabled(const std::string& text) const;
    // Sets the sink of this object and of the message code.
    void SetLog(Dialog_with_Logfile_and_Trigger* log);

    // --- mail cycle (mail/cycle/) ------------------------------------------
    // One whole cycle: dial-up, state files, every mailbox (unless
    // delivery only), UID ageing, delivery, hang-up, state saved and freed.
    // Returns at once while a cycle runs; never throws.
    void RunMailCycle(kavrin::CycleKind kind);
    // The cycle as an administrator or the run loop starts it: only while
    // idle, between the texts 210 and 209, with m_bIdle cleared meanwhile.
    // False (nothing done) when not idle.
    bool RunAnnouncedCycle(kavrin::CycleKind kind);
    // Whether a fixed poll time falls on the weekday, hour and minute of when.
    [[nodiscard]] bool IsScheduledTime(std::time_t when) const;

    // --- configuration ------------------------------------------------------
    // The owner loaded the configuration again: local addresses that a
    // switch found are forgotten, the loaded ones count, and the spam
    // pass's word lists are compiled anew.
    void ConfigurationLoaded();
    // An administrator's configuration text came into force: the word
    // lists are compiled anew (the cycles never compile them).
    void CompileWordLists();
    [[nodiscard]] const kavrin::spam::SpamWordLists& WordLists() const { return m_wordLists; }
    [[nodiscard]] const Kavrin_Configuration& Config() const { return m_config; }

    // --- what the steps get ---------------------------------------------------
    [[nodiscard]] kavrin::MailContext Context() { return {m_config, m_state, Logger()}; }
    [[nodiscard]] kavrin::MailLog Logger() const { return kavrin::MailLog(m_pLog, m_config); }
    [[nodiscard]] kavrin::MailState& State() { return m_state; }
    [[nodiscard]] const kavrin::MailState& State() const { return m_state; }

    // Whether the service is asked to stop (none: never): a long import of
    // stray message files gives up early and leaves the rest for later.
    std::function<bool()> m_stopRequested;
    bool m_bCycleRunning = false;                 // a cycle runs: the re-entry guard
    bool m_bIdle = false;                         // no cycle runs (set by the run loop)
    Dialog_with_Logfile_and_Trigger* m_pLog = nullptr; // not owned; may be null

private:
    const Kavrin_Configuration& m_config;
    kavrin::MailState m_state;
    kavrin::spam::SpamWordLists m_wordLists;
    std::string m_avVersion;          // the record's values when no owner gave one
    std::time_t m_avLastUpdate = 0;
    kavrin::av::AntivirusRecord m_avRecord;
};
