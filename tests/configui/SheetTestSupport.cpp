/*
 * Builds one sample configuration in memory and returns it by value. Its lists of records are
 * filled in loops over small tables, with a new shared object per pass, and the second mailbox is
 * then changed through its pointer so that it differs from the first. Tests check literal values
 * at fixed positions, such as the first schedule entry's hour 17 or the second rule's name, so a
 * change to an entry or to its order has to be carried over to them.
 */
#include "tests/configui/SheetTestSupport.h"

#include <tuple>

namespace kavrin::test {

Kavrin_Configuration SheetSampleConfiguration()
{
    Kavrin_Configuration c;
    c.Postmaster = "postmaster@firma.example";
    c.Max_Logfile_Length = 700;
    c.Logfileoption = 1;
    c.maxnrinonepass = 50;
    c.Domains = {"firma.example", ".firma.test"};
    // The first entry spells out std::pair to give the list its element type, so the following one
    // can be bare braces. The names are plain character pointers and become strings before they
    // are joined, giving pw-anna and annas Postfach.
    for (const auto& [server, user] : {std::pair{"pop.provider.example", "anna"}, {"!imap.other.example", "bert"}}) {
        auto a = std::make_shared<POP3_IMAP_Properties>();
        a->Server = server;
        a->Username = user;
        a->Password = "pw-" + std::string(user);
        a->Displayname = std::string(user) + "s Postfach";
        a->Leave_Mail_on_Host = 2;
        a->Reroute_unknown = true;
        a->Reroute_unknown_to = "postmaster@firma.example";
        c.Mailboxes.push_back(a);
    }
    // Overrides what the loop gave both mailboxes, so a mixed-up pair would show in a comparison.
    c.Mailboxes[1]->SSL = c.Mailboxes[1]->IMAP_not_POP = true;
    c.Mailboxes[1]->Port = 993;
    c.Mailboxes[1]->Distribute = 0;
    c.Mailboxes[1]->Forward_all_to = "bert@firma.example";
    for (const auto& [name, type, text] : {std::tuple{"Angebote", 2, "Angebot"}, {"Chef", 1, "chef@firma.example"}}) {
        auto rule = std::make_shared<DisRule>();
        rule->Name = name;
        rule->THEN = 1;
        rule->THEN_Parameter = "vertrieb@firma.example";
        rule->connected_by = 0;
        rule->Stop_Rule_Processing_here = false;
        auto condition = std::make_shared<DisRuleIF>();
        condition->IFtype = type;
        condition->IF_Parameter = text;
        condition->Invert = true;
        condition->CheckTextIfSmaller = true;
        condition->CheckTextIfSmallerThan = 64;
        rule->IFs.push_back(condition);
        c.Rules.push_back(rule);
    }
    c.Enable_Antispam = false;
    c.Antispam_Mode = 2;
    c.Spam_Operator = "spam@firma.example";
    for (const char* zone : {"zen.example", "bl.example"}) {
        auto server = std::make_shared<Spamserver_Properties>();
        server->Name = zone;
        c.Spamservers.push_back(server);
    }
    c.Whitelist.Sender = {"kunde@partner.example"};
    c.Whitelist.Header = {"X-Partner"};
    // The repeated word matters: the transfer test expects both entries back, so dropping
    // duplicates would fail it.
    c.Blacklist.Subject = {"Gewinnspiel", "Gewinnspiel"};
    c.Blacklist.Attachementname = {".scr"};
    c.Server = "exchange.firma.example";
    c.Port = 2525;
    c.Timeout = 120;
    c.React_on_Exchange_Err1 = 1;
    c.React_on_Exchange_Err2 = 0;
    c.React_on_Exchange_Err3 = 2;
    c.Use_Dialup = true;
    c.DU_Connection = "provider";
    c.DU_Username = "dialer";
    c.DU_Password = "pw";
    // The sheet holds this the other way round, so true here becomes hangUpAfterDownload 0 in the
    // page's values.
    c.DU_no_disconnect = true;
    c.DU_triger_when_active = true;
    c.DU_triger_when_any_active = true;
    c.DU_min_triger_when_active = 7;
    c.UseHTTPProxy = true;
    c.HTTPProxy = "proxy.firma.example";
    c.HTTPProxyPort = 3128;
    c.UseFTPProxy = true;
    c.FTPProxy = "ftp-proxy.firma.example";
    c.FTPProxyPort = 2121;
    c.Schedule_Mode = 1;
    c.Schedule_Waittime = 45;
    // Not in weekday order, and the copy test relies on the entry for 17:45 being first.
    for (const auto& [day, hour, minute] : {std::tuple{4, 17, 45}, {0, 8, 0}, {2, 8, 0}}) {
        auto t = std::make_shared<Scheduletime>();
        t->Weekday = day;
        t->Hour = hour;
        t->Minute = minute;
        c.Schedule.push_back(t);
    }
    c.Enable_Antivirus = 0;
    c.AV_Deliver_or_Divert = 3;
    c.AV_Update = 1;
    c.Virus_Operator = "virus@firma.example";
    c.Out_SMTP_enable = true;
    c.Out_SMTP_Server = "smtp.provider.example";
    c.Out_SMTP_Port = 587;
    c.Out_SMTP_needs_Auth = true;
    c.Out_SMTP_Username = "relay";
    c.Out_SMTP_Password = "relay-pw";
    c.Out_SMTP_POP_first = true;
    c.Out_SMTP_wait_until_POP = false;
    c.In_SMTP_Port = 2025;
    c.Enable_Eventlog = false;
    c.Enable_Filter_Recipient_Start = true;
    c.Filter_Recipient_Start = "^kavrin-";
    c.Enable_Filter_Recipient_End = true;
    c.Filter_Recipient_End = "-x$";
    c.Enable_Receivedfor = false;
    c.Check_DELIVERED_TO = true;
    c.Enable_Header9 = false;
    c.Enable_Header27 = false;
    c.RemoveReadReceiptRequests = true;
    c.remove_sensitivity = true;
    for (const auto& [from, to] : {std::pair{"alt.example", "firma.example"}, {"b.example", "firma.example"}}) {
        auto d = std::make_shared<sExchanged_Domain>();
        d->OldDomain = from;
        d->NewDomain = to;
        c.Exchanged_Domains.push_back(d);
    }
    // The addresses are passed in as fixed values rather than taken from the machine that runs the
    // tests.
    c.BuildLocalAddressList({"192.0.2.10", "198.51.100.7"});
    c.External_source_IP = "Automatic";
    c.Internal_source_IP = "192.0.2.99"; // no longer one of the host's
    return c;
}

} // namespace kavrin::test
