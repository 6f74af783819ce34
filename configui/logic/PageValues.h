// The values each page of the configuration sheet edits, as plain members
// (numbers and flags as int, flags 0 or 1, radio groups as the index of the
// chosen button, -1 for none). The sheet fills them from the configuration
// before it opens and takes them back on OK (SheetTransfer.h); a page
// changes them only once it has been shown. Record lists hold copies of
// the configuration's records (a rule with copies of its conditions), so
// nothing a page does reaches the configuration before OK.
//
// A setting that a page edits as it is stored is named once, in its page's
// list below (page, configuration member, the page's initial value): the
// member's type follows the configuration's, and the transfer finds it by
// the settings table's name. Values that a page shows differently (a
// choice between two settings, an inverted flag, the header checks) and
// the record lists are written out by hand.
#pragma once

#include "core/config/ConfigRecords.h"
#include "core/config/DisRule.h"
#include "core/config/FilterLists.h"
#include "core/config/Kavrin_Configuration.h"

#include <array>
#include <memory>
#include <string>
#include <type_traits>
#include <vector>

namespace kavrin::configui {

// The page's type of a setting: flags become int 0 or 1.
template <class T>
using PageValueOf = std::conditional_t<std::is_same_v<T, bool>, int, T>;

#define KAVRIN_PAGE_MEMBER(page, name, initial) PageValueOf<decltype(Kavrin_Configuration::name)> name = initial;

// Logfileoption: 0 one file of limited length, 1 one file per day.
#define KAVRIN_GENERAL_SETTINGS(S)                                                                                     \
    S(general, Max_Logfile_Length, 0) S(general, Postmaster, "") S(general, Logfileoption, 0)

#define KAVRIN_POP3_SETTINGS(S) S(pop3, maxnrinonepass, 0)

#define KAVRIN_SMTP_SETTINGS(S)                                                                                        \
    S(smtp, Port, 25) S(smtp, Server, "") S(smtp, Timeout, 0) S(smtp, React_on_Exchange_Err1, 0)                      \
        S(smtp, React_on_Exchange_Err2, 0) S(smtp, React_on_Exchange_Err3, 0)

// Enable_Antivirus: 0 off, 1 the former external scanner, 2 integrated;
// AV_Update: 0 hourly, 1 daily.
#define KAVRIN_ANTIVIRUS_SETTINGS(S)                                                                                   \
    S(antivirus, AV_Deliver_or_Divert, -1) S(antivirus, Enable_Antivirus, -1) S(antivirus, AV_Update, -1)            \
        S(antivirus, Virus_Operator, "")

#define KAVRIN_SEND_SETTINGS(S)                                                                                        \
    S(send, Out_SMTP_needs_Auth, 0) S(send, Out_SMTP_POP_first, 0) S(send, Out_SMTP_Password, "")                     \
        S(send, Out_SMTP_Port, 0) S(send, In_SMTP_Port, 0) S(send, Out_SMTP_Server, "")                               \
            S(send, Out_SMTP_Username, "") S(send, Out_SMTP_enable, 0)

#define KAVRIN_CONNECTION_SETTINGS(S)                                                                                  \
    S(connection, DU_Connection, "") S(connection, DU_Password, "") S(connection, DU_Username, "")                    \
        S(connection, DU_min_triger_when_active, 1) S(connection, DU_triger_when_active, 0)                           \
            S(connection, DU_triger_when_any_active, 0) S(connection, FTPProxyPort, 0) S(connection, FTPProxy, "")    \
                S(connection, HTTPProxy, "") S(connection, HTTPProxyPort, 0) S(connection, UseFTPProxy, 0)            \
                    S(connection, UseHTTPProxy, 0)

// Schedule_Mode: 0 every N minutes, 1 fixed times.
#define KAVRIN_SCHEDULE_SETTINGS(S) S(schedule, Schedule_Waittime, 1) S(schedule, Schedule_Mode, -1)

// Antispam_Mode: 0 to the spam operator, 1 "[SPAM]" in the subject, 2 delete.
#define KAVRIN_SPAM_SETTINGS(S)                                                                                        \
    S(spam, Antispam_Mode, -1) S(spam, Spam_Operator, "") S(spam, Enable_Antispam, 0)

#define KAVRIN_ADVANCED_SETTINGS(S)                                                                                    \
    S(advanced, Enable_Eventlog, 0) S(advanced, Enable_Filter_Recipient_Start, 0)                                     \
        S(advanced, Enable_Filter_Recipient_End, 0) S(advanced, Filter_Recipient_Start, "")                           \
            S(advanced, Filter_Recipient_End, "") S(advanced, External_source_IP, "")                                 \
                S(advanced, Internal_source_IP, "") S(advanced, RemoveReadReceiptRequests, 0)                         \
                    S(advanced, remove_sensitivity, 0)

// Every page's list, for the transfer.
#define KAVRIN_PAGE_SETTINGS(S)                                                                                        \
    KAVRIN_GENERAL_SETTINGS(S) KAVRIN_POP3_SETTINGS(S) KAVRIN_SMTP_SETTINGS(S) KAVRIN_ANTIVIRUS_SETTINGS(S)            \
        KAVRIN_SEND_SETTINGS(S) KAVRIN_CONNECTION_SETTINGS(S) KAVRIN_SCHEDULE_SETTINGS(S) KAVRIN_SPAM_SETTINGS(S)      \
            KAVRIN_ADVANCED_SETTINGS(S)

struct GeneralValues {
    KAVRIN_GENERAL_SETTINGS(KAVRIN_PAGE_MEMBER)
};

struct Pop3Values {
    KAVRIN_POP3_SETTINGS(KAVRIN_PAGE_MEMBER)
    std::vector<std::shared_ptr<POP3_IMAP_Properties>> Mailboxes;
    std::vector<std::string> Domains; // accepted recipient domains
};

struct SmtpValues {
    KAVRIN_SMTP_SETTINGS(KAVRIN_PAGE_MEMBER)
};

struct AntivirusValues {
    KAVRIN_ANTIVIRUS_SETTINGS(KAVRIN_PAGE_MEMBER)
};

// The outgoing relay (a page the sheet fills and reads but does not show).
struct SendValues {
    KAVRIN_SEND_SETTINGS(KAVRIN_PAGE_MEMBER)
    int forwardingTime = -1; // 0 at once, 1 with the next fetch (Out_SMTP_wait_until_POP)
};

struct ConnectionValues {
    KAVRIN_CONNECTION_SETTINGS(KAVRIN_PAGE_MEMBER)
    std::vector<std::string> rasEntries; // names to choose from, read only
    int hangUpAfterDownload = 0;         // 1 exactly when DU_no_disconnect is false
    int connectionKind = -1;             // 0 direct, 1 dial-up (Use_Dialup)
};

struct ScheduleValues {
    KAVRIN_SCHEDULE_SETTINGS(KAVRIN_PAGE_MEMBER)
    std::vector<std::shared_ptr<Scheduletime>> Schedule;
};

struct RulesValues {
    std::vector<std::shared_ptr<DisRule>> Rules; // in the order they are applied
};

struct SpamValues {
    KAVRIN_SPAM_SETTINGS(KAVRIN_PAGE_MEMBER)
    std::vector<std::shared_ptr<Spamserver_Properties>> Spamservers;
    FilterLists Whitelist;
    FilterLists Blacklist;
};

// Number of recipient headers the mail processing can evaluate.
inline constexpr std::size_t kHeaderFlagCount = 27;

struct AdvancedValues {
    KAVRIN_ADVANCED_SETTINGS(KAVRIN_PAGE_MEMBER)
    // Enable_Receivedfor, Check_DELIVERED_TO, Enable_Header3 ... 27.
    std::array<int, kHeaderFlagCount> headerFlags{};
    std::vector<std::shared_ptr<sExchanged_Domain>> Exchanged_Domains;
    std::vector<std::string> LocalAddresses; // choices of both address boxes
};

#undef KAVRIN_PAGE_MEMBER

// Every page's values for one run of the sheet.
struct SheetValues {
    GeneralValues general;
    Pop3Values pop3;
    SmtpValues smtp;
    ConnectionValues connection;
    ScheduleValues schedule;
    AntivirusValues antivirus;
    RulesValues rules;
    SpamValues spam;
    SendValues send;
    AdvancedValues advanced;
};

} // namespace kavrin::configui
