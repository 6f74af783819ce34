// SpamPass: one spam check of the whole queue, once per mail cycle after
// the virus pass. A mail is spam when a DNS blacklist zone lists one of the
// public addresses of its header, or when an entry of the blacklist word
// lists matches it; a whitelist entry that matches exempts it from both.
// The verdict goes into the mail's file as one "X-KAVRIN-SPAMCHECK" header
// line, and Antispam_Mode decides what becomes of spam: 0 "[SPAM] " subject
// and redirected to Spam_Operator, 1 "[SPAM] " subject, 2 deleted, any
// other nothing more; with mode 0 and no address in Spam_Operator, spam is
// held back from delivery and checked again in the next cycle, the missing
// address named once per pass. Infected mail is neither checked nor removed here;
// every other mail marked for deletion leaves the queue with its file.
//
// Works in place on the queue: a mail leaves it only once its file is gone,
// so a failure that ends the pass early (a rewrite of a message file that
// failed, passed on to the cycle) leaves every other mail in the queue
// exactly once, and a failed rewrite leaves the file as it was.
#pragma once

#include "mail/MailContext.h"

#include <cstddef>

namespace kavrin::spam {

class NameLookup;
class SpamWordLists;

inline constexpr const char* kSpamCheckHeader = "X-KAVRIN-SPAMCHECK";
// Public header addresses looked up per mail, at most.
inline constexpr std::size_t kMaxLookedUpAddresses = 25;

// Does nothing at all while Enable_Antispam is off. The word lists are those
// compiled from the configuration when it was loaded.
void RunSpamPass(const MailContext& mail, NameLookup& lookup, const SpamWordLists& lists);

// Whether the pass leaves a header address alone (it holds "192.168.",
// "127.0.0." or "0.0.0.0" anywhere in its text).
[[nodiscard]] bool IsPrivateHeaderAddress(const std::string& address);

} // namespace kavrin::spam
