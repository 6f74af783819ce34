// The values each page of the configuration sheet edits, as plain members
// (numbers and flags as int, flags 0 or 1, radio groups as the index of the
// chosen button, -1 for none). The sheet fills them from the configuration
// before it opens and takes them back on OK (SheetTransfer.h); a page
// changes them only once it has been shown. Record lists hold copies of
// the configuration's records (a rule with copies of its conditions), so
// nothing a page does reaches the configuration before OK.
#pragma once

#include "core/config/ConfigRecords.h"
#include "core/config/DisRule.h"
#include "core/config/FilterLists.h"

#include <array>
#include <memory>
#include <string>
#include <vector>

namespace kavrin::configui {

struct GeneralValues {
    int Max_Logfile_Length = 0;
    std::string Postmaster;
    int Logfileoption = 0; // 0 one file of limited length, 1 one file per day
};

struct Pop3Values {
    std::vector<std::shared_ptr<POP3_IMAP_Properties>> Mailboxes;
    std::vector<std::string> Domains; // accepted recipient domains
    int maxnrinonepass = 0;
};

struct SmtpValues {
    int Port = 25;
    std::string Server;
    int Timeout = 0;
    int React_on_Exchange_Err1 = 0;
    int React_on_Exchange_Err2 = 0;
    int React_on_Exchange_Err3 = 0;
};

struct AntivirusValues {
    int AV_Deliver_or_Divert = -1;
    int Enable_Antivirus = -1; // 0 off, 1 the former external scanner, 2 integrated
    int AV_Update = -1;        // 0 hourly, 1 daily
    std::string Virus_Operator;
};

// The outgoing relay (a page the sheet fills and reads but does not show).
struct SendValues {
    int forwardingTime = -1; // 0 at once, 1 with the next fetch (Out_SMTP_wait_until_POP)
    int Out_SMTP_needs_Auth = 0;
    int Out_SMTP_POP_first = 0;
    std::string Out_SMTP_Password;
    int Out_SMTP_Port = 0;
    int In_SMTP_Port = 0;
    std::string Out_SMTP_Server;
    std::string Out_SMTP_Username;
    int Out_SMTP_enable = 0;
};

struct ConnectionValues {
    std::string DU_Connection;
    std::vector<std::string> rasEntries; // names to choose from, read only
    int hangUpAfterDownload = 0;         // 1 exactly when DU_no_disconnect is false
    std::string DU_Password;
    int connectionKind = -1; // 0 direct, 1 dial-up (Use_Dialup)
    std::string DU_Username;
    int DU_min_triger_when_active = 1;
    int DU_triger_when_active = 0;
    int DU_triger_when_any_active = 0;
    int FTPProxyPort = 0;
    std::string FTPProxy;
    std::string HTTPProxy;
    int HTTPProxyPort = 0;
    int UseFTPProxy = 0;
    int UseHTTPProxy = 0;
};

struct ScheduleValues {
    std::vector<std::shared_ptr<Scheduletime>> Schedule;
    int Schedule_Waittime = 1;
    int Schedule_Mode = -1; // 0 every N minutes, 1 fixed times
};

struct RulesValues {
    std::vector<std::shared_ptr<DisRule>> Rules; // in the order they are applied
};

struct SpamValues {
    std::vector<std::shared_ptr<Spamserver_Properties>> Spamservers;
    int Antispam_Mode = -1; // 0 to the spam operator, 1 "[SPAM]" in the subject, 2 delete
    std::string Spam_Operator;
    int Enable_Antispam = 0;
    FilterLists Whitelist;
    FilterLists Blacklist;
};

// Number of recipient headers the mail processing can evaluate.
inline constexpr std::size_t kHeaderFlagCount = 27;

struct AdvancedValues {
    int Enable_Eventlog = 0;
    int Enable_Filter_Recipient_Start = 0;
    int Enable_Filter_Recipient_End = 0;
    std::string Filter_Recipient_Start;
    std::string Filter_Recipient_End;
    // Enable_Receivedfor, Check_DELIVERED_TO, Enable_Header3 ... 27.
    std::array<int, kHeaderFlagCount> headerFlags{};
    std::vector<std::shared_ptr<sExchanged_Domain>> Exchanged_Domains;
    std::vector<std::string> LocalAddresses; // choices of both address boxes
    std::string External_source_IP;
    std::string Internal_source_IP;
    int RemoveReadReceiptRequests = 0;
    int remove_sensitivity = 0;
};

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
