// One seed of the road simulation: the draw of the scenario, the cycles of
// the service through its lives, and the checks of what Exchange and the
// mailbox saw.
#include "tests/service/RoadSimulation.h"

#include "core/config/SettingValues.h"
#include "tests/service/RoadClock.h"
#include "tests/service/RoadDraw.h"
#include "tests/service/RoadExchange.h"
#include "tests/service/RoadMailbox.h"
#include "tests/service/ServiceTestSupport.h"

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <set>
#include <sstream>
#include <unistd.h>

namespace kavrin::test::road {

namespace {

// Kept in lower case, because Accepted lowers what Exchange saw and Check compares exactly.
// MakeMail takes up to three different ones per mail, so there must be at least three.
const std::vector<std::string> kKnownAddresses = {"anna@firma.test", "bert@firma.test", "carla@firma.test", "dirk@firma.test"};
const std::vector<std::string> kUnknownAddresses = {"weg1@firma.test", "weg2@firma.test"};
// Indexed by ExchangeTraits::server, so the order must match the reply tables of RoadExchange.
const char* const kServers[] = {"postfix", "exim", "OpenSMTPD"};
// Indexed by Scenario::mode, so the order must follow the values of the kLeaveMail constants.
const char* const kModes[] = {"delete", "keep", "keep 3 days"};

// Cycles after the peers healed, at most: a mail that stalls for good takes
// three failed sessions before the ones behind it are fetched.
constexpr int kMaxHealedCycles = 8;

// What the checks need to know of a mail. Its unknown recipients appear only in the text, since
// nothing is expected to reach them.
struct RoadMail {
    int number = 0;
    std::string tag;
    std::vector<std::string> known; // its recipients that Exchange knows
    bool withId = false;
    bool stuck = false; // stalls in every session: never fetched whole
};

// Drawn as a whole before anything runs, so the service's behaviour cannot change what a seed
// stands for.
struct Scenario {
    MailboxTraits mailbox;
    ExchangeTraits exchange;
    int mode = kLeaveMailDelete;
    int noRecipientReaction = kReactDelete;
    std::vector<int> arrivals; // new mails before each disturbed cycle
    std::vector<RoadClock::Plan> interruptions;
};

// All values come from one sequence of draws, so their order is part of what a seed means: a draw
// added, removed or moved changes the scenario of existing seeds from there on.
Scenario Draw(unsigned seed)
{
    RoadDraw d(seed, {'S'});
    Scenario s;
    s.mailbox.imap = d.Chance(0.35);
    // An entry listed twice carries double weight: half of the draws fall on deleting, a quarter
    // on each way of keeping.
    s.mode = d.Pick(std::vector<int>{kLeaveMailDelete, kLeaveMailDelete, kLeaveMailKeep, kLeaveMailKeepDays});
    // Most faults are drawn in two stages: whether the scenario has them at all, then a fixed rate
    // per command. Some seeds thus run without a given fault.
    s.mailbox.drop = d.Chance(0.7) ? 0.04 : 0;
    s.mailbox.stall = d.Chance(0.3) ? 0.02 : 0;
    // Freed UIDLs and a refused DELE only matter where the service deletes by POP3. Elsewhere the
    // && skips their draws as well.
    const bool pop3Delete = !s.mailbox.imap && s.mode == kLeaveMailDelete;
    s.mailbox.reuseUidls = pop3Delete && d.Chance(0.6);
    s.arrivals.push_back(d.Between(3, 6));
    // The count includes the first batch: a draw of 4 adds three more entries. With at most 6 and
    // then 2 mails each, a run has no more than 12.
    for (int cycle = d.Between(2, 4); cycle > 1; --cycle)
        s.arrivals.push_back(d.Between(0, 2));
    int mails = 0;
    for (const int n : s.arrivals)
        mails += n;
    // Chosen from the first batch, so the mail is there from the first cycle on and its DELE can
    // be refused again and again.
    s.mailbox.refusedDelete = pop3Delete && d.Chance(0.3) ? d.Between(1, s.arrivals.front()) : -1;
    // Any mail of the run can be hit, also one that arrives later. If both stalls fall on the same
    // mail, the one for good prevails, as Stalls accepts either.
    s.mailbox.stallsUntilHealed = d.Chance(0.3) ? d.Between(1, mails) : -1;
    s.mailbox.stallsForGood = d.Chance(0.2) ? d.Between(1, mails) : -1;

    ExchangeTraits& x = s.exchange;
    // Gives 0 to 2, the valid indexes of the reply tables.
    x.server = d.Below(3);
    x.limit = d.Pick(std::vector<int>{0, 0, 1, 2});
    x.limitCountsAll = d.Chance(0.5);
    x.policySession = d.Chance(0.5) ? 0.2 : 0;
    x.mailboxDeferral = d.Chance(0.6) ? 0.15 : 0;
    x.contentRefusal = d.Chance(0.4) ? 0.1 : 0;
    x.drop = d.Chance(0.6) ? 0.03 : 0;
    x.stall = d.Chance(0.2) ? 0.01 : 0;
    x.multiLine = d.Chance(0.5) ? 0.4 : 0;
    x.closeAfterData = d.Chance(0.3) ? 0.5 : 0;
    s.noRecipientReaction = d.Pick(std::vector<int>{kReactDelete, kReactBadmail, kReactRedirect});

    // At most two plans are made, so comparing with the first is enough. Steps 40 and 46 leave
    // only the first; 40 and 50 are both kept.
    for (int n = d.Between(1, 2); n > 0; --n) {
        const RoadClock::Plan plan{d.Between(1, 90), d.Chance(0.5) ? Interrupt::Kill : Interrupt::Stop};
        // A second signal within a few commands would meet the service
        // still leaving (a second stop ends it at once, as it should).
        if (s.interruptions.empty() || std::abs(s.interruptions.front().step - plan.step) >= 10)
            s.interruptions.push_back(plan);
    }
    return s;
}

// Names only what is switched on, so the report line of a failed seed shows at once which faults
// were in play.
std::string Describe(const Scenario& s, const std::vector<RoadMail>& mails)
{
    std::ostringstream line;
    const int withoutId = static_cast<int>(std::count_if(mails.begin(), mails.end(), [](const RoadMail& m) { return !m.withId; }));
    line << (s.mailbox.imap ? "IMAP " : "POP3 ") << kModes[s.mode] << ", " << kServers[s.exchange.server];
    if (s.exchange.limit > 0)
        line << ", limit " << s.exchange.limit << (s.exchange.limitCountsAll ? " of all RCPTs" : " of accepted RCPTs");
    const ExchangeTraits& x = s.exchange;
    for (const auto& [p, name] : std::vector<std::pair<double, const char*>>{{x.policySession, "policy sessions"},
                                                                             {x.mailboxDeferral, "4yz per mailbox"},
                                                                             {x.contentRefusal, "content refusals"},
                                                                             {x.drop, "drops"},
                                                                             {x.stall, "stalls"},
                                                                             {x.multiLine, "multi-line replies"},
                                                                             {x.closeAfterData, "closes after data"}})
        if (p > 0)
            line << ", " << name;
    if (s.mailbox.drop > 0 || s.mailbox.stall > 0)
        line << ", mailbox " << (s.mailbox.drop > 0 ? "drops" : "") << (s.mailbox.drop > 0 && s.mailbox.stall > 0 ? "/" : "")
             << (s.mailbox.stall > 0 ? "stalls" : "");
    if (s.mailbox.reuseUidls)
        line << ", UIDLs reused";
    // Above 0 means a real mail number; -1 stands for none, here and for the two stalls below.
    if (s.mailbox.refusedDelete > 0)
        line << ", DELE of road-" << s.mailbox.refusedDelete << " refused";
    if (s.mailbox.stallsUntilHealed > 0)
        line << ", road-" << s.mailbox.stallsUntilHealed << " stalls until healed";
    if (s.mailbox.stallsForGood > 0)
        line << ", road-" << s.mailbox.stallsForGood << " stalls for good";
    line << ", no-recipient reaction " << s.noRecipientReaction << ", " << mails.size() << " mails (" << withoutId
         << " without Message-ID)";
    return line.str();
}

// Draws from a key with the mail's number, so the text depends on seed, number and recipients, not
// on what was drawn for other mails.
std::string MailText(unsigned seed, const RoadMail& mail, const std::vector<std::string>& recipients)
{
    RoadDraw d(seed, {'B', static_cast<std::uint64_t>(mail.number)});
    // The index at which Cc begins, at least 1 so that To is never empty. Three recipients give 1
    // or 2; a single one gives 1, which the loop never reaches, so there is no Cc.
    const std::size_t to = std::max<std::size_t>(1, recipients.size() / 2 + static_cast<std::size_t>(d.Below(2)));
    std::string text = "From: Absender " + std::to_string(mail.number) + " <sender" + std::to_string(mail.number)
                       + "@example.org>\r\nTo: ";
    for (std::size_t i = 0; i < recipients.size(); ++i) {
        if (i == to)
            text += "\r\nCc: ";
        else if (i > 0)
            text += ", ";
        text += recipients[i];
    }
    text += "\r\nSubject: " + mail.tag + "\r\nDate: Mon, 14 Dec 2026 10:00:00 +0000\r\n";
    // Seed and tag make the ID unique to the mail. Without one, the service has to tell mails
    // apart by other means, which is why the reports mention it.
    if (mail.withId)
        text += "Message-ID: <" + mail.tag + "." + std::to_string(seed) + "@example.org>\r\n";
    text += "\r\n";
    // One to forty lines, so sizes differ and a stall half way cuts at different places.
    for (int n = d.Between(1, 40); n > 0; --n)
        text += "Zeile " + std::to_string(n) + " von " + mail.tag + ": the quick brown fox jumps over the lazy dog\r\n";
    return text;
}

// Returns what the checks need and puts the full text into `text`. The unknown recipients go only
// into the text.
RoadMail MakeMail(unsigned seed, int number, std::string& text)
{
    RoadDraw d(seed, {'R', static_cast<std::uint64_t>(number)});
    RoadMail mail;
    mail.number = number;
    mail.tag = "road-" + std::to_string(number);
    mail.withId = d.Chance(0.5);
    std::vector<std::string> pool = kKnownAddresses;
    for (int k = d.Between(1, 3); k > 0; --k) {
        // Each address is copied and then taken out of the pool, so a mail never names the same
        // known recipient twice; Check relies on that when it counts copies.
        const auto at = pool.begin() + d.Below(static_cast<int>(pool.size()));
        mail.known.push_back(*at);
        pool.erase(at);
    }
    // Copied before the unknown addresses join, so mail.known keeps only those that must be
    // reached.
    std::vector<std::string> recipients = mail.known;
    if (d.Chance(0.35))
        for (int u = d.Between(1, 2); u > 0; --u)
            recipients.push_back(kUnknownAddresses[static_cast<std::size_t>(u - 1)]);
    // Unknown addresses in front as often as behind.
    for (std::size_t i = recipients.size(); i > 1; --i)
        std::swap(recipients[i - 1], recipients[static_cast<std::size_t>(d.Below(static_cast<int>(i)))]);
    // Comes after the shuffle, because the order decides which recipients land in To and which in
    // Cc.
    text = MailText(seed, mail, recipients);
    return mail;
}

// "road-N" from the Subject of a mail's text; "" for another mail (a
// warning to the postmaster).
std::string TagOf(const std::string& data)
{
    const std::string key = "Subject: road-";
    const auto at = data.find(key);
    if (at == std::string::npos)
        return {};
    auto end = at + key.size();
    while (end < data.size() && data[end] >= '0' && data[end] <= '9')
        ++end;
    // The 9 is the length of "Subject: ", so the tag keeps its "road-". For "Subject: road-12" at
    // the start, end is 16 and 7 characters from 9 on are taken: "road-12".
    return data.substr(at + 9, end - at - 9);
}

// A file that cannot be opened reads as empty. ServiceLives::Count needs that for the first start,
// when there may be no log yet.
std::string ReadFile(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// The tags of the mails in the service's queue folder.
std::multiset<std::string> QueuedTags(const ServiceHome& home)
{
    // A multiset, so two queue files of the same mail both show in the report. A file without a
    // road tag is entered as "".
    std::multiset<std::string> tags;
    for (const auto& name : home.MessageFiles())
        tags.insert(TagOf(ReadFile(home.Home() / name)));
    return tags;
}

// (tag, recipient) -> how often Exchange accepted it.
using Tally = std::map<std::pair<std::string, std::string>, int>;

// `only`: the indexes of the transactions to count (all when null).
Tally Accepted(const ScriptedSmtpServer& smtp, const std::set<int>* only = nullptr)
{
    // Counts per mail and recipient, not per transaction, since the service may spread one mail
    // over several transactions when Exchange limits or defers recipients.
    Tally tally;
    const auto transactions = smtp.Transactions();
    for (std::size_t i = 0; i < transactions.size(); ++i) {
        const auto& t = transactions[i];
        // A recipient accepted in a transaction that was not delivered counts for nothing. The
        // index i is the same one KillWindow stores, which is what makes `only` work.
        if (!t.Delivered() || (only && only->count(static_cast<int>(i)) == 0))
            continue;
        const std::string tag = TagOf(t.data);
        if (tag.empty())
            continue;
        for (const auto& address : t.accepted) {
            std::string lower = address;
            // Lowered so that the key equals the entry in RoadMail::known, however the service
            // wrote the address.
            std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return std::tolower(c); });
            ++tally[{tag, lower}];
        }
    }
    return tally;
}

// The service through its lives: started again whenever a kill or a stop
// ended it.
class ServiceLives {
public:
    // Keeps references only, so home, clock and the list of violations must outlive it. Findings
    // go straight into the caller's list.
    ServiceLives(const ServiceHome& home, RoadClock& clock, std::vector<std::string>& violations)
        : m_home(home), m_clock(clock), m_violations(violations)
    {
    }

    // One cycle, or what of it ran before the service was interrupted.
    void Cycle()
    {
        Start();
        if (!m_service)
            return;
        const std::string finished = Text(TextId::MailCycleFinished);
        // Counted before the signal: the log runs on through all lives and holds older lines, and
        // a quick cycle could finish before a later count. The wait is then for one line more.
        const int before = m_service->CountInLog(finished);
        // Remembered so that an interruption during this cycle can be told from earlier ones.
        const std::size_t interruptions = m_clock.Done().size();
        m_service->Signal(SIGUSR1);
        // Cycles cut short by an interruption are counted too.
        ++m_cycles;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(4 * kCycleMs);
        // Waits in short steps of 50 ms, so that the end of the process or the deadline is noticed
        // soon.
        while (!m_service->WaitForLog(finished, 50, before + 1)) {
            // Ended by a planned kill or stop, which is no violation in itself; the next Cycle
            // starts the service again.
            if (!m_service->Running())
                break;
            if (std::chrono::steady_clock::now() > deadline) {
                // A hang is a finding of its own. The service is killed so that the next cycle can
                // begin with a new process.
                m_violations.push_back("a cycle did not end within " + std::to_string(4 * kCycleMs / 1000) + " s");
                End(SIGKILL);
                return;
            }
        }
        // After a stop the service may have logged the end of the cycle and still be leaving.
        // Waiting here keeps the next Cycle from taking it for a running service.
        const auto done = m_clock.Done();
        if (done.size() > interruptions && done.back().starts_with("stop"))
            End(0); // the stop it was sent
    }

    // Stops the service (signal 0: it was already asked to) and checks how it ended.
    void End(int signal)
    {
        if (!m_service)
            return;
        if (signal != 0)
            m_service->Signal(signal);
        // Waits before the process object is dropped, so the exit code can still be read.
        const int code = m_service->WaitForExit(4 * kCycleMs);
        // 128 + SIGKILL, that is 137, is accepted even after a stop, because a planned kill may
        // have struck the same process. If End itself sent SIGKILL, the code says nothing and is
        // not checked.
        if (signal != SIGKILL && code != 0 && code != 128 + SIGKILL)
            m_violations.push_back("a stop ended the service with exit code " + std::to_string(code));
        Forget();
    }

    [[nodiscard]] int Cycles() const { return m_cycles; }
    [[nodiscard]] std::string LogTail() const
    {
        // The last 6000 characters at most, enough for the report without the whole log.
        const std::string log = ReadFile(m_home.Home() / "KavrinSrv.log");
        return log.size() > 6000 ? log.substr(log.size() - 6000) : log;
    }

private:
    // Leaves a running service alone. On failure m_service is null again, which is how Cycle knows
    // to give up.
    void Start()
    {
        if (m_service && m_service->Running())
            return;
        Forget();
        // Older lives have left the same line in the log, so only one more than before proves that
        // this process is up.
        const int starts = Count(kStarting);
        m_service = std::make_unique<ServiceProcess>(m_home.Options());
        // Set before the wait, so the clock knows the new process by the time it sends its first
        // command.
        m_clock.SetService(m_service->Pid());
        if (!m_service->WaitForLog(kStarting, kStartMs, starts + 1)) {
            m_violations.push_back("the service did not start: " + m_service->Output());
            Forget();
            return;
        }
    }

    void Forget()
    {
        // The clock lets go of the process first; otherwise a planned signal could go to a PID
        // that no longer belongs to the service.
        m_clock.SetService(-1);
        m_service.reset();
    }

    int Count(const std::string& text) const
    {
        const std::string log = ReadFile(m_home.Home() / "KavrinSrv.log");
        int n = 0;
        // Goes on behind each hit, so hits do not overlap. The text must not be empty, or the
        // search would never advance.
        for (auto at = log.find(text); at != std::string::npos; at = log.find(text, at + text.size()))
            ++n;
        return n;
    }

    const ServiceHome& m_home;
    RoadClock& m_clock;
    std::vector<std::string>& m_violations;
    std::unique_ptr<ServiceProcess> m_service;
    int m_cycles = 0;
};

// Whether every mail that can arrive has reached each of its recipients and
// the queue is empty: the quiet end the healed cycles run to.
bool Quiet(const std::vector<RoadMail>& mails, const Tally& accepted, const ServiceHome& home)
{
    // Even with all mails delivered, a file in the queue means that the service still has
    // something to send, perhaps a second copy.
    if (!home.MessageFiles().empty())
        return false;
    for (const auto& mail : mails)
        for (const auto& address : mail.known)
            if (!mail.stuck && accepted.count({mail.tag, address}) == 0)
                return false;
    return true;
}

// Judges the whole run from what the peers recorded and what is left in the queue folder. It must
// run after the service has ended, while either could still change before.
void Check(const std::vector<RoadMail>& mails, const RoadExchange& exchange, const RoadMailbox& mailbox,
           const ServiceHome& home, std::vector<std::string>& violations)
{
    const Tally accepted = Accepted(exchange.Smtp());
    const std::set<int> killed = exchange.KillWindow();
    // The same tally restricted to transactions in the kill window, so it can be looked up with
    // the same key.
    const Tally window = Accepted(exchange.Smtp(), &killed);
    std::map<std::string, const RoadMail*> byTag;
    // Holds pointers into `mails`, which therefore must not grow while the map is in use.
    for (const auto& mail : mails)
        byTag[mail.tag] = &mail;
    for (const auto& [key, copies] : accepted) {
        const auto& [tag, address] = key;
        const RoadMail* mail = byTag.count(tag) > 0 ? byTag[tag] : nullptr;
        // False as well when the tag belongs to no mail of this run, so such a delivery is
        // reported too.
        const bool recipient = mail && std::find(mail->known.begin(), mail->known.end(), address) != mail->known.end();
        // One copy, and a second if one of them fell into the kill window, where the service could
        // not know of the 250. Two copies with one in the window pass; three are reported however
        // many fell into it.
        const int allowed = 1 + (window.count(key) > 0 ? 1 : 0);
        if (!recipient)
            violations.push_back(tag + " was accepted for " + address + ", not its recipient (" + std::to_string(copies)
                                 + "x)");
        else if (copies > allowed)
            violations.push_back(tag + " reached " + address + " " + std::to_string(copies) + " times"
                                 + (allowed > 1 ? " (one more allowed: killed after Exchange's 250)" : "")
                                 + (mail->withId ? "" : ", no Message-ID"));
    }
    // The other direction: the loop above sees only what arrived, this one finds what did not.
    for (const auto& mail : mails)
        for (const auto& address : mail.known)
            if (!mail.stuck && accepted.count({mail.tag, address}) == 0)
                violations.push_back(mail.tag + " never reached " + address + (mail.withId ? "" : ", no Message-ID"));
    for (const auto& loss : mailbox.Losses())
        violations.push_back(loss);
    // By now the queue should be empty; what is left is named by tag, and a mail of the service's
    // own as a notice.
    const auto queued = QueuedTags(home);
    if (!queued.empty()) {
        std::string tags;
        for (const auto& tag : queued)
            tags += " " + (tag.empty() ? std::string("(a notice)") : tag);
        violations.push_back("the queue still holds" + tags);
    }
    for (const auto& failure : exchange.Smtp().Failures())
        violations.push_back("Exchange saw a protocol fault: " + failure);
    for (const auto& failure : mailbox.Failures())
        violations.push_back("the mailbox saw a protocol fault: " + failure);
}

} // namespace

// Builds clock, home, Exchange and mailbox in this order, because each uses earlier ones by
// reference and has to be destroyed before them. Then come the disturbed cycles, the healing, the
// quiet cycles and the checks.
RoadResult RunRoad(unsigned seed)
{
    const auto started = std::chrono::steady_clock::now();
    RoadResult result;
    result.seed = seed;
    const Scenario scenario = Draw(seed);
    RoadClock clock(scenario.interruptions);
    ServiceHome home;

    std::vector<RoadMail> mails;
    std::unique_ptr<RoadExchange> exchange;
    std::set<std::string> unknown(kUnknownAddresses.begin(), kUnknownAddresses.end());
    auto x = scenario.exchange;
    exchange = std::make_unique<RoadExchange>(seed, x, unknown, clock);
    // Called by the mailbox at each deletion. It looks into the queue first and at Exchange
    // second: a mail delivered between the two looks is then still found, while in the reverse
    // order it could be missed by both.
    const auto holds = [&home, &exchange](const std::string& tag) {
        if (QueuedTags(home).count(tag) > 0)
            return true;
        // One recipient is enough to count as held here; whether all were reached is for Check to
        // find at the end.
        for (const auto& [key, copies] : Accepted(exchange->Smtp()))
            if (key.first == tag)
                return true;
        return false;
    };
    RoadMailbox mailbox(seed, scenario.mailbox, clock, holds);

    auto config = home.BaseConfiguration(exchange->Port());
    // The same value the stalls of RoadExchange are measured by; if the two differed, a stall
    // might end before the service gave up.
    config.Timeout = x.timeoutSeconds;
    config.React_on_Exchange_Err1 = scenario.noRecipientReaction;
    // A content refusal of the disturbed cycles is passing: the mail waits.
    config.React_on_Exchange_Err2 = kReactRetry;
    auto box = LoopbackMailbox(mailbox.Port());
    box->Displayname = "road";
    box->Timeout = 1;
    box->IMAP_not_POP = scenario.mailbox.imap;
    box->Leave_Mail_on_Host = scenario.mode;
    box->Leave_Mail_on_Host_days = 3;
    config.Mailboxes = {box};
    // Must be stored before the first Cycle, which starts the service on this home.
    home.Store(config);

    std::vector<std::string>& violations = result.violations;
    {
        // The inner scope ends the service object while Exchange, mailbox and home still exist.
        ServiceLives lives(home, clock, violations);
        for (const int arriving : scenario.arrivals) {
            for (int n = 0; n < arriving; ++n) {
                std::string text;
                // Numbers run from 1 in order of arrival, which is what the mail numbers drawn in
                // the scenario refer to.
                RoadMail mail = MakeMail(seed, static_cast<int>(mails.size()) + 1, text);
                mail.stuck = mail.number == scenario.mailbox.stallsForGood;
                // All mails of a batch arrive before the cycle begins, as a session only sees what
                // was there at its start.
                mailbox.Arrive(mail.number, mail.tag, text);
                mails.push_back(std::move(mail));
            }
            lives.Cycle();
        }
        // Both peers and the clock are calmed before the next cycle, so from here on undelivered
        // mail can no longer be blamed on passing faults.
        mailbox.Heal();
        exchange->Heal();
        clock.Disarm();
        // One cycle more once all is done: a mail fetched again shows there.
        for (int cycle = 0, quiet = 0; cycle < kMaxHealedCycles && quiet < 2; ++cycle) {
            lives.Cycle();
            // Two quiet cycles in a row are needed and a busy one resets the count: first quiet
            // after healed cycle 3, the loop ends after cycle 4. If quiet never comes, it ends at
            // kMaxHealedCycles and Check names what is missing.
            quiet = Quiet(mails, Accepted(exchange->Smtp()), home) ? quiet + 1 : 0;
        }
        // The service must be gone before Check, so that queue and tallies stand still.
        lives.End(SIGTERM);
        result.cycles = lives.Cycles();
        Check(mails, *exchange, mailbox, home, violations);
        // Added last and only on failure, while the home with the log still exists.
        if (!violations.empty())
            violations.push_back("the log's end:\n" + lives.LogTail());
    }
    result.mails = static_cast<int>(mails.size());
    const auto done = clock.Done();
    result.kills = clock.Kills();
    // The clock lists kills and stops together, so the stops are what remains without the kills.
    result.stops = static_cast<int>(done.size()) - result.kills;
    result.scenario = Describe(scenario, mails);
    // Only interruptions that really took place are named, not those merely planned.
    for (const auto& interruption : done)
        result.scenario += "; " + interruption;
    result.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    return result;
}

// Takes single seeds and ranges: "7,20-22" gives 7, 20, 21, 22. Unset or empty, the variable
// leaves the fallback in force.
std::vector<unsigned> RoadSeeds(const std::vector<unsigned>& fallback)
{
    const char* named = std::getenv("KAVRIN_ROAD_SEEDS");
    if (!named || !*named)
        return fallback;
    std::vector<unsigned> seeds;
    std::istringstream parts(named);
    std::string part;
    while (std::getline(parts, part, ',')) {
        const auto dash = part.find('-');
        // Without a dash, substr takes the whole part. std::stoul throws on a part that does not
        // begin with a number, so a mistyped list ends the run instead of testing nothing.
        const unsigned long first = std::stoul(part.substr(0, dash));
        const unsigned long last = dash == std::string::npos ? first : std::stoul(part.substr(dash + 1));
        for (unsigned long seed = first; seed <= last; ++seed)
            seeds.push_back(static_cast<unsigned>(seed));
    }
    return seeds;
}

// Builds a shell line that runs just this seed again. The quotes around the filter keep the shell
// from expanding the asterisk.
std::string ReplayCommand(unsigned seed)
{
    std::error_code ec;
    // The link names the running test binary. With the error code instead of an exception, a
    // failed lookup falls back to the plain program name.
    const auto self = std::filesystem::read_symlink("/proc/self/exe", ec);
    return "KAVRIN_ROAD_SEEDS=" + std::to_string(seed) + " " + (ec ? std::string("test_service_integration") : self.string())
           + " --gtest_filter='RoadSimulation.*'";
}

} // namespace kavrin::test::road
