// The scripted POP3 and IMAP mailbox of the road simulation: one dialogue
// per protocol over the mails present when the session began.
#include "tests/service/RoadMailbox.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <sstream>

namespace kavrin::test::road {

namespace {

// The cast to unsigned char is needed: std::toupper is undefined for negative values, which a
// plain char can have. Used on command words, which may come in either case.
std::string Upper(std::string text)
{
    for (char& c : text)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return text;
}

// Takes off any run of CR and LF, so lines ended by CR LF and by a bare LF compare alike.
std::string WithoutLineEnd(std::string line)
{
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r'))
        line.pop_back();
    return line;
}

// The first word and the rest of a line.
std::pair<std::string, std::string> Split(const std::string& line)
{
    // Cuts at the first blank only: "a1 FETCH 1:3 (UID)" gives "a1" and "FETCH 1:3 (UID)", which
    // the IMAP dialogue splits once more. Without a blank the rest is empty.
    const auto blank = line.find(' ');
    if (blank == std::string::npos)
        return {line, {}};
    return {line.substr(0, blank), line.substr(blank + 1)};
}

// Reads the leading digits and stops at the first other character: "12 +FLAGS" gives 12, "abc" and
// "" give 0. Both 0 and the -1 for a number too large fail the callers' test for 1 to count.
int Number(const std::string& text)
{
    int n = 0;
    for (char c : text) {
        if (c < '0' || c > '9')
            return n;
        n = n * 10 + (c - '0');
        // Checked after each digit, so n never gets near the range of int: at most 1000000 goes
        // into the next multiplication.
        if (n > 1000000)
            return -1;
    }
    return n;
}

// POP3 ends a mail with a line holding a single dot, so a line that begins with a dot gets a
// second one. getline takes the LF and leaves the CR, so putting back "\n" restores CR LF.
std::string DotStuffed(const std::string& text)
{
    std::string out;
    std::istringstream lines(text);
    std::string line;
    while (std::getline(lines, line))
        out += (line.starts_with(".") ? "." : "") + line + "\n";
    return out;
}

// The numbers of an IMAP sequence set ("1:3,5") up to `count`.
std::vector<int> SequenceSet(const std::string& set, int count)
{
    std::vector<int> numbers;
    std::istringstream runs(set);
    std::string run;
    while (std::getline(runs, run, ',')) {
        const auto colon = run.find(':');
        // Number stops at the colon, so "1:3" gives 1 here; a run without a colon is a range of
        // one.
        const int first = Number(run);
        const int last = colon == std::string::npos ? first : Number(run.substr(colon + 1));
        // Clamped to the mails there are: "1:3,5" with a count of 4 gives 1, 2, 3. The callers can
        // index with the results unchecked.
        for (int n = std::max(first, 1); n <= std::min(last, count); ++n)
            numbers.push_back(n);
    }
    return numbers;
}

// A generic refusal of DELE; POP3 servers word it as they like.
const char* const kDeleteRefused = "-ERR [SYS/TEMP] Internal error occurred. Refer to server log for more information.\r\n";

} // namespace

// The script has a single step, which hands the whole session to Converse; the dialogue is decided
// there, command by command.
RoadMailbox::RoadMailbox(std::uint64_t seed, MailboxTraits traits, RoadClock& clock, Holds holds)
    : m_seed(seed),
      m_traits(traits),
      m_clock(clock),
      m_holds(std::move(holds)),
      m_server(ScriptedLineServer::Script().Then([this](ScriptedLineServer::Session& s) { return Converse(s); }),
               ScriptedLineServer::Options{.drainAfterScript = false})
{
}

// Gives the mail both identities, whichever protocol is played. UIDs only rise and are never given
// twice; UIDLs may come back.
void RoadMailbox::Arrive(int number, const std::string& tag, const std::string& text)
{
    std::lock_guard guard(m_lock);
    ServerMail mail;
    mail.number = number;
    mail.tag = tag;
    mail.text = text;
    mail.uid = m_nextUid++;
    // The UIDL freed last goes out first. A client that remembers UIDLs of mails long deleted
    // would take the new mail for one it has already fetched.
    if (m_traits.reuseUidls && !m_freedUidls.empty()) {
        mail.uidl = m_freedUidls.back();
        m_freedUidls.pop_back();
    } else {
        // Eight hex digits and the fixed tail make 16 characters, well within the buffer. The
        // first is "000000014e1f3a27".
        char uidl[32];
        std::snprintf(uidl, sizeof uidl, "%08x4e1f3a27", m_nextUidl++);
        mail.uidl = uidl;
    }
    m_mails.push_back(std::move(mail));
}

// Copies the tags under the lock, in order of arrival, since sessions remove mails from other
// threads.
std::vector<std::string> RoadMailbox::Present() const
{
    std::lock_guard guard(m_lock);
    std::vector<std::string> tags;
    for (const auto& mail : m_mails)
        tags.push_back(mail.tag);
    return tags;
}

std::vector<std::string> RoadMailbox::Losses() const
{
    std::lock_guard guard(m_lock);
    return m_losses;
}

// Returns false on all paths, because each dialogue runs until the client leaves, a fault ends it
// or the session is closed.
bool RoadMailbox::Converse(ScriptedLineServer::Session& session)
{
    std::vector<ServerMail> mails;
    {
        std::lock_guard guard(m_lock);
        // A session works on its own copy: mails that arrive meanwhile do not show, and message
        // numbers stay fixed. What it deletes has to be carried over to m_mails by Remove.
        mails = m_mails;
    }
    return m_traits.imap ? ConverseImap(session, std::move(mails)) : ConversePop3(session, std::move(mails));
}

// The order is read, count, then draw the fault. A command therefore counts for the clock, and can
// trigger an interruption, even if the connection is dropped instead of answering it.
std::optional<std::string> RoadMailbox::NextCommand(ScriptedLineServer::Session& session, int command)
{
    const auto raw = session.ReadLine(60000);
    if (!raw)
        return std::nullopt;
    std::string line = WithoutLineEnd(*raw);
    m_clock.Apply(m_clock.Count(), "mailbox: " + line);
    if (!Survives(session, command))
        return std::nullopt;
    return line;
}

// Keyed by session and command index, so a fault belongs to a place in the dialogue. After healing
// nothing is drawn at all.
bool RoadMailbox::Survives(ScriptedLineServer::Session& session, int command)
{
    if (m_healed)
        return true;
    RoadDraw draw(m_seed, {'M', static_cast<std::uint64_t>(session.Index()), static_cast<std::uint64_t>(command)});
    if (draw.Chance(m_traits.drop)) {
        session.Close();
        return false;
    }
    // The connection stays open and silent until the client leaves or two minutes have passed; the
    // session ends either way.
    if (draw.Chance(m_traits.stall)) {
        (void)session.WaitForPeerClose(120000);
        return false;
    }
    return true;
}

// Compares the simulation's own number, not the position in the session, so the same mail stalls
// wherever it stands. Numbers start at 1, so the default -1 matches none.
bool RoadMailbox::Stalls(const ServerMail& mail) const
{
    return mail.number == m_traits.stallsForGood || (mail.number == m_traits.stallsUntilHealed && !m_healed);
}

bool RoadMailbox::StallIn(ScriptedLineServer::Session& session, const std::string& head)
{
    // The head announces the full size but carries half the text, so the client keeps waiting for
    // the rest. If sending fails, the client has gone and there is nobody to wait for.
    if (session.Send(head))
        (void)session.WaitForPeerClose(120000);
    return false;
}

// Works in three steps: collect the tags under the lock, ask m_holds without it, then note losses
// and erase under it again. It goes by number, because positions in a session's copy need not
// match m_mails.
void RoadMailbox::Remove(const std::set<int>& numbers, const std::string& how)
{
    std::vector<std::string> tags;
    {
        std::lock_guard guard(m_lock);
        for (const auto& mail : m_mails)
            if (numbers.count(mail.number) > 0)
                tags.push_back(mail.tag);
    }
    // Asked without the lock: the answer looks at the service's folder.
    std::vector<std::string> lost;
    // Asked before the mails are erased, so the answer describes the service at the moment of
    // deletion. A loss is only noted; the mail goes all the same, as on a real server.
    for (const auto& tag : tags)
        if (!m_holds(tag))
            lost.push_back(tag + " deleted by " + how + " while the service had it neither queued nor delivered");
    std::lock_guard guard(m_lock);
    m_losses.insert(m_losses.end(), lost.begin(), lost.end());
    for (auto it = m_mails.begin(); it != m_mails.end();) {
        if (numbers.count(it->number) > 0) {
            // The only place a UIDL is freed, so one is handed out again only after its mail has
            // really left the server.
            m_freedUidls.push_back(it->uidl);
            it = m_mails.erase(it);
        } else {
            ++it;
        }
    }
}

// Message numbers are positions in `mails`, from 1, and never shift during the session, because a
// DELE only marks.
bool RoadMailbox::ConversePop3(ScriptedLineServer::Session& s, std::vector<ServerMail> mails)
{
    if (!s.Send("+OK Dovecot ready.\r\n"))
        return false;
    // Lives as long as the session. Unless QUIT is reached, the marks are lost with it and the
    // mails are there again next time.
    std::set<int> marked;
    // Null for anything outside 1 to the number of mails, including arguments that are no number.
    const auto mailAt = [&](const std::string& arg) -> const ServerMail* {
        const int n = Number(arg);
        return n >= 1 && n <= static_cast<int>(mails.size()) ? &mails[static_cast<std::size_t>(n - 1)] : nullptr;
    };
    // The index starts at 0 in each session and is part of the key for the fault draw.
    for (int command = 0;; ++command) {
        const auto line = NextCommand(s, command);
        if (!line)
            return false;
        const auto [word, arg] = Split(*line);
        const std::string verb = Upper(word);
        std::string reply;
        if (verb == "USER" || verb == "PASS" || verb == "NOOP") {
            reply = "+OK\r\n";
        } else if (verb == "STAT") {
            std::size_t bytes = 0;
            for (const auto& mail : mails)
                bytes += mail.text.size();
            reply = "+OK " + std::to_string(mails.size()) + " " + std::to_string(bytes) + "\r\n";
        } else if ((verb == "UIDL" || verb == "LIST") && arg.empty()) {
            // Without an argument the answer is a list, closed by a line with a single dot; with
            // one it is a single line.
            reply = "+OK\r\n";
            for (std::size_t i = 0; i < mails.size(); ++i)
                reply += std::to_string(i + 1) + " "
                         + (verb == "UIDL" ? mails[i].uidl : std::to_string(mails[i].text.size())) + "\r\n";
            reply += ".\r\n";
        } else if (verb == "UIDL" || verb == "LIST") {
            const ServerMail* mail = mailAt(arg);
            reply = !mail ? "-ERR There's no message " + arg + ".\r\n"
                          : "+OK " + arg + " " + (verb == "UIDL" ? mail->uidl : std::to_string(mail->text.size())) + "\r\n";
        } else if (verb == "RETR") {
            const ServerMail* mail = mailAt(arg);
            if (mail && Stalls(*mail))
                return StallIn(s, "+OK " + std::to_string(mail->text.size()) + " octets\r\n"
                                      + mail->text.substr(0, mail->text.size() / 2));
            // The size is that of the text before dot stuffing, the same as LIST and STAT give.
            reply = !mail ? "-ERR There's no message " + arg + ".\r\n"
                          : "+OK " + std::to_string(mail->text.size()) + " octets\r\n" + DotStuffed(mail->text) + ".\r\n";
        } else if (verb == "DELE") {
            const ServerMail* mail = mailAt(arg);
            // A refused mail is never marked, so it survives QUIT and the service meets it again
            // in the next session.
            if (!mail)
                reply = "-ERR There's no message " + arg + ".\r\n";
            else if (mail->number == m_traits.refusedDelete)
                reply = kDeleteRefused;
            else {
                marked.insert(mail->number);
                reply = "+OK Marked to be deleted.\r\n";
            }
        } else if (verb == "RSET") {
            marked.clear();
            reply = "+OK\r\n";
        } else if (verb == "QUIT") {
            // Removed before the answer goes out: a client that reads the +OK can rely on it, and
            // if the answer is lost the mails are gone nevertheless.
            Remove(marked, "POP3 DELE and QUIT");
            (void)s.Send("+OK Logging out, messages deleted.\r\n");
            s.Close();
            return false;
        } else {
            reply = "-ERR Unknown command: " + word + "\r\n";
        }
        if (!s.Send(reply))
            return false;
    }
}

// Unlike in POP3, numbers shift within a session: EXPUNGE shrinks `mails`, and later commands
// count by the new positions.
bool RoadMailbox::ConverseImap(ScriptedLineServer::Session& s, std::vector<ServerMail> mails)
{
    if (!s.Send("* OK [CAPABILITY IMAP4rev1] Dovecot ready.\r\n"))
        return false;
    std::set<int> flagged; // numbers of the simulation's mails marked \Deleted
    for (int command = 0;; ++command) {
        const auto line = NextCommand(s, command);
        if (!line)
            return false;
        // The client's tag has to come back in the closing line of each answer, as that is how an
        // IMAP client matches it to its command.
        const auto [tag, rest] = Split(*line);
        const auto [word, args] = Split(rest);
        const std::string verb = Upper(word);
        // Taken anew for each command, because an EXPUNGE may have shortened the list.
        const auto count = static_cast<int>(mails.size());
        std::string reply;
        if (verb == "LOGIN" || verb == "NOOP" || verb == "CAPABILITY") {
            reply = tag + " OK " + verb + " completed\r\n";
        } else if (verb == "SELECT") {
            // UIDVALIDITY stays the same in all sessions, which tells the client that UIDs it
            // remembers still hold. Arrive keeps that promise by never reusing one.
            reply = "* " + std::to_string(count) + " EXISTS\r\n* 0 RECENT\r\n* OK [UIDVALIDITY 1] UIDs valid\r\n" + tag
                    + " OK [READ-WRITE] Select completed.\r\n";
        } else if (verb == "SEARCH") {
            // The criteria are not looked at: the answer is always the mails not yet flagged as
            // deleted.
            reply = "* SEARCH";
            for (int n = 1; n <= count; ++n)
                if (flagged.count(mails[static_cast<std::size_t>(n - 1)].number) == 0)
                    reply += " " + std::to_string(n);
            reply += "\r\n" + tag + " OK Search completed.\r\n";
        } else if (verb == "FETCH" && args.find("BODY.PEEK[]") == std::string::npos) {
            // The form without a body: UID and size for each mail of the set, numbers beyond the
            // list left out.
            for (const int n : SequenceSet(Split(args).first, count)) {
                const ServerMail& mail = mails[static_cast<std::size_t>(n - 1)];
                reply += "* " + std::to_string(n) + " FETCH (UID " + std::to_string(mail.uid) + " RFC822.SIZE "
                         + std::to_string(mail.text.size()) + ")\r\n";
            }
            reply += tag + " OK Fetch completed.\r\n";
        } else if (verb == "FETCH") {
            const int n = Number(args);
            if (n < 1 || n > count) {
                reply = tag + " BAD Error in IMAP command FETCH: Invalid messageset\r\n";
            } else {
                const ServerMail& mail = mails[static_cast<std::size_t>(n - 1)];
                // The number in braces is the exact count of bytes that follow, so the text goes
                // out as it is, without dot stuffing.
                const std::string head =
                    "* " + std::to_string(n) + " FETCH (BODY[] {" + std::to_string(mail.text.size()) + "}\r\n";
                if (Stalls(mail))
                    return StallIn(s, head + mail.text.substr(0, mail.text.size() / 2));
                reply = head + mail.text + ")\r\n" + tag + " OK Fetch completed.\r\n";
            }
        } else if (verb == "STORE") {
            // Number reads the position in front of the flags. The mark is kept by the
            // simulation's number and deletes nothing until EXPUNGE.
            const int n = Number(args);
            if (n >= 1 && n <= count)
                flagged.insert(mails[static_cast<std::size_t>(n - 1)].number);
            reply = "* " + std::to_string(n) + " FETCH (FLAGS (\\Seen \\Deleted))\r\n" + tag + " OK Store completed.\r\n";
        } else if (verb == "EXPUNGE") {
            // Comes before `flagged` is cleared and before the answer, so the loss check sees the
            // service as it was when it asked for the deletion.
            Remove(flagged, "IMAP STORE \\Deleted and EXPUNGE");
            // Highest first, so each number still names the mail it did.
            for (int n = count; n >= 1; --n)
                if (flagged.count(mails[static_cast<std::size_t>(n - 1)].number) > 0) {
                    // With 2 and 4 of five mails flagged, "4 EXPUNGE" is sent first, then "2
                    // EXPUNGE".
                    reply += "* " + std::to_string(n) + " EXPUNGE\r\n";
                    mails.erase(mails.begin() + (n - 1));
                }
            flagged.clear();
            reply += tag + " OK Expunge completed.\r\n";
        } else if (verb == "LOGOUT") {
            (void)s.Send("* BYE Logging out\r\n" + tag + " OK Logout completed.\r\n");
            // Mails flagged but not expunged stay on the server: LOGOUT does not call Remove.
            s.Close();
            return false;
        } else {
            reply = tag + " BAD Error in IMAP command " + word + ": Unknown command.\r\n";
        }
        if (!s.Send(reply))
            return false;
    }
}

} // namespace kavrin::test::road
