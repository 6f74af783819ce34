// Configuration to page values and back, field by field.
#include "configui/logic/SheetTransfer.h"

#include <array>

namespace kavrin::configui {

namespace {

// The recipient headers in the order of the Advanced page's checks.
constexpr std::array<bool Kavrin_Configuration::*, kHeaderFlagCount> kHeaderFlags = {
    &Kavrin_Configuration::Enable_Receivedfor, &Kavrin_Configuration::Check_DELIVERED_TO,
    &Kavrin_Configuration::Enable_Header3,     &Kavrin_Configuration::Enable_Header4,
    &Kavrin_Configuration::Enable_Header5,     &Kavrin_Configuration::Enable_Header6,
    &Kavrin_Configuration::Enable_Header7,     &Kavrin_Configuration::Enable_Header8,
    &Kavrin_Configuration::Enable_Header9,     &Kavrin_Configuration::Enable_Header10,
    &Kavrin_Configuration::Enable_Header11,    &Kavrin_Configuration::Enable_Header12,
    &Kavrin_Configuration::Enable_Header13,    &Kavrin_Configuration::Enable_Header14,
    &Kavrin_Configuration::Enable_Header15,    &Kavrin_Configuration::Enable_Header16,
    &Kavrin_Configuration::Enable_Header17,    &Kavrin_Configuration::Enable_Header18,
    &Kavrin_Configuration::Enable_Header19,    &Kavrin_Configuration::Enable_Header20,
    &Kavrin_Configuration::Enable_Header21,    &Kavrin_Configuration::Enable_Header22,
    &Kavrin_Configuration::Enable_Header23,    &Kavrin_Configuration::Enable_Header24,
    &Kavrin_Configuration::Enable_Header25,    &Kavrin_Configuration::Enable_Header26,
    &Kavrin_Configuration::Enable_Header27,
};

int Flag(bool b) { return b ? 1 : 0; }

template <class Record>
std::shared_ptr<Record> CopyOf(const Record& record)
{
    return std::make_shared<Record>(record);
}

// A rule's copy gets copies of its conditions too: the rule dialog must not
// reach the configuration's conditions before OK.
std::shared_ptr<DisRule> CopyOf(const DisRule& rule) { return std::make_shared<DisRule>(rule.DeepCopy()); }

template <class Record>
std::vector<std::shared_ptr<Record>> CopiesOf(const std::vector<std::shared_ptr<Record>>& records)
{
    std::vector<std::shared_ptr<Record>> copies;
    copies.reserve(records.size());
    for (const auto& r : records)
        if (r)
            copies.push_back(CopyOf(*r));
    return copies;
}

} // namespace

SheetValues CopyIn(const Kavrin_Configuration& config, const std::vector<std::string>& rasEntries)
{
    SheetValues v;
    v.general.Max_Logfile_Length = config.Max_Logfile_Length;
    v.general.Postmaster = config.Postmaster;
    v.general.Logfileoption = config.Logfileoption;

    v.pop3.Mailboxes = CopiesOf(config.Mailboxes);
    v.pop3.Domains = config.Domains;
    v.pop3.maxnrinonepass = config.maxnrinonepass;

    v.smtp.Port = config.Port;
    v.smtp.Server = config.Server;
    v.smtp.Timeout = config.Timeout;
    v.smtp.React_on_Exchange_Err1 = config.React_on_Exchange_Err1;
    v.smtp.React_on_Exchange_Err2 = config.React_on_Exchange_Err2;
    v.smtp.React_on_Exchange_Err3 = config.React_on_Exchange_Err3;

    ConnectionValues& c = v.connection;
    c.connectionKind = Flag(config.Use_Dialup);
    c.DU_Connection = config.DU_Connection;
    c.hangUpAfterDownload = Flag(!config.DU_no_disconnect);
    c.DU_Username = config.DU_Username;
    c.DU_Password = config.DU_Password;
    c.DU_triger_when_active = Flag(config.DU_triger_when_active);
    c.DU_triger_when_any_active = Flag(config.DU_triger_when_any_active);
    c.DU_min_triger_when_active = config.DU_min_triger_when_active;
    c.UseHTTPProxy = Flag(config.UseHTTPProxy);
    c.HTTPProxy = config.HTTPProxy;
    c.HTTPProxyPort = config.HTTPProxyPort;
    c.UseFTPProxy = Flag(config.UseFTPProxy);
    c.FTPProxy = config.FTPProxy;
    c.FTPProxyPort = config.FTPProxyPort;
    c.rasEntries = rasEntries;

    v.schedule.Schedule_Mode = config.Schedule_Mode;
    v.schedule.Schedule_Waittime = config.Schedule_Waittime;
    v.schedule.Schedule = CopiesOf(config.Schedule);

    v.antivirus.Enable_Antivirus = config.Enable_Antivirus;
    v.antivirus.AV_Deliver_or_Divert = config.AV_Deliver_or_Divert;
    v.antivirus.AV_Update = config.AV_Update;
    v.antivirus.Virus_Operator = config.Virus_Operator;

    v.rules.Rules = CopiesOf(config.Rules);

    v.spam.Enable_Antispam = Flag(config.Enable_Antispam);
    v.spam.Antispam_Mode = config.Antispam_Mode;
    v.spam.Spam_Operator = config.Spam_Operator;
    v.spam.Spamservers = CopiesOf(config.Spamservers);
    v.spam.Whitelist = config.Whitelist;
    v.spam.Blacklist = config.Blacklist;

    v.send.Out_SMTP_enable = Flag(config.Out_SMTP_enable);
    v.send.Out_SMTP_Server = config.Out_SMTP_Server;
    v.send.Out_SMTP_Port = config.Out_SMTP_Port;
    v.send.Out_SMTP_needs_Auth = Flag(config.Out_SMTP_needs_Auth);
    v.send.Out_SMTP_Username = config.Out_SMTP_Username;
    v.send.Out_SMTP_Password = config.Out_SMTP_Password;
    v.send.Out_SMTP_POP_first = Flag(config.Out_SMTP_POP_first);
    v.send.forwardingTime = Flag(config.Out_SMTP_wait_until_POP);
    v.send.In_SMTP_Port = config.In_SMTP_Port;

    AdvancedValues& a = v.advanced;
    for (std::size_t i = 0; i < kHeaderFlags.size(); ++i)
        a.headerFlags[i] = Flag(config.*kHeaderFlags[i]);
    a.Enable_Eventlog = Flag(config.Enable_Eventlog);
    a.Enable_Filter_Recipient_Start = Flag(config.Enable_Filter_Recipient_Start);
    a.Filter_Recipient_Start = config.Filter_Recipient_Start;
    a.Enable_Filter_Recipient_End = Flag(config.Enable_Filter_Recipient_End);
    a.Filter_Recipient_End = config.Filter_Recipient_End;
    a.Exchanged_Domains = CopiesOf(config.Exchanged_Domains);
    a.RemoveReadReceiptRequests = Flag(config.RemoveReadReceiptRequests);
    a.remove_sensitivity = Flag(config.remove_sensitivity);
    a.LocalAddresses = config.LocalAddresses;
    a.External_source_IP = config.External_source_IP;
    a.Internal_source_IP = config.Internal_source_IP;
    return v;
}

void CopyOut(const SheetValues& v, Kavrin_Configuration& config)
{
    config.Mailboxes = v.pop3.Mailboxes;
    config.Domains = v.pop3.Domains;
    config.maxnrinonepass = v.pop3.maxnrinonepass;

    config.Enable_Antivirus = v.antivirus.Enable_Antivirus;
    config.AV_Deliver_or_Divert = v.antivirus.AV_Deliver_or_Divert;
    config.AV_Update = v.antivirus.AV_Update;
    config.Virus_Operator = v.antivirus.Virus_Operator;

    config.Rules = v.rules.Rules;

    config.Postmaster = v.general.Postmaster;
    config.Max_Logfile_Length = v.general.Max_Logfile_Length;
    config.Logfileoption = v.general.Logfileoption;

    config.Port = v.smtp.Port;
    config.Server = v.smtp.Server;
    config.Timeout = v.smtp.Timeout;
    config.React_on_Exchange_Err1 = v.smtp.React_on_Exchange_Err1;
    config.React_on_Exchange_Err2 = v.smtp.React_on_Exchange_Err2;
    config.React_on_Exchange_Err3 = v.smtp.React_on_Exchange_Err3;

    config.Schedule_Mode = v.schedule.Schedule_Mode;
    config.Schedule_Waittime = v.schedule.Schedule_Waittime;
    config.Schedule = v.schedule.Schedule;

    const ConnectionValues& c = v.connection;
    config.DU_Connection = c.DU_Connection;
    config.DU_no_disconnect = c.hangUpAfterDownload == 0;
    config.Use_Dialup = c.connectionKind == 1;
    config.DU_Username = c.DU_Username;
    config.DU_Password = c.DU_Password;
    config.DU_min_triger_when_active = c.DU_min_triger_when_active;
    config.DU_triger_when_active = c.DU_triger_when_active != 0;
    config.DU_triger_when_any_active = c.DU_triger_when_any_active != 0;
    config.UseHTTPProxy = c.UseHTTPProxy != 0;
    config.HTTPProxy = c.HTTPProxy;
    config.HTTPProxyPort = c.HTTPProxyPort;
    config.UseFTPProxy = c.UseFTPProxy != 0;
    config.FTPProxy = c.FTPProxy;
    config.FTPProxyPort = c.FTPProxyPort;

    config.Out_SMTP_enable = v.send.Out_SMTP_enable != 0;
    config.Out_SMTP_Server = v.send.Out_SMTP_Server;
    config.Out_SMTP_Port = v.send.Out_SMTP_Port;
    config.Out_SMTP_needs_Auth = v.send.Out_SMTP_needs_Auth != 0;
    config.Out_SMTP_Username = v.send.Out_SMTP_Username;
    config.Out_SMTP_Password = v.send.Out_SMTP_Password;
    config.Out_SMTP_POP_first = v.send.Out_SMTP_POP_first != 0;
    config.Out_SMTP_wait_until_POP = v.send.forwardingTime == 1;
    config.In_SMTP_Port = v.send.In_SMTP_Port;

    config.Enable_Antispam = v.spam.Enable_Antispam != 0;
    config.Spam_Operator = v.spam.Spam_Operator;
    config.Antispam_Mode = v.spam.Antispam_Mode;
    config.Spamservers = v.spam.Spamservers;
    config.Whitelist = v.spam.Whitelist;
    config.Blacklist = v.spam.Blacklist;

    const AdvancedValues& a = v.advanced;
    for (std::size_t i = 0; i < kHeaderFlags.size(); ++i)
        config.*kHeaderFlags[i] = a.headerFlags[i] != 0;
    config.Enable_Eventlog = a.Enable_Eventlog != 0;
    config.Enable_Filter_Recipient_Start = a.Enable_Filter_Recipient_Start != 0;
    config.Filter_Recipient_Start = a.Filter_Recipient_Start;
    config.Enable_Filter_Recipient_End = a.Enable_Filter_Recipient_End != 0;
    config.Filter_Recipient_End = a.Filter_Recipient_End;
    config.Exchanged_Domains = a.Exchanged_Domains;
    config.RemoveReadReceiptRequests = a.RemoveReadReceiptRequests != 0;
    config.remove_sensitivity = a.remove_sensitivity != 0;
    config.LocalAddresses = a.LocalAddresses;
    config.External_source_IP = a.External_source_IP;
    config.Internal_source_IP = a.Internal_source_IP;
}

bool PostmasterIncomplete(const Kavrin_Configuration& config)
{
    return config.Postmaster.find('@') == std::string::npos;
}

} // namespace kavrin::configui
