// How the delivery works out the addresses it offers to Exchange: the
// accepted-domain test, the recipient filters (a pattern that does not
// compile is reported once and left out), dropping repeated addresses, the
// domain replacement, and the duplicate test against the sent-message list.
// Pure functions over texts and lists; the delivery supplies the message's
// and the configuration's values.
#pragma once

#include "mail/state/SentMessageList.h"

#include <functional>
#include <list>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

class Kavrin_Configuration;
class sExchanged_Domain;

namespace kavrin::delivery {

// The address, trimmed and lower-cased, when its domain part is exactly one
// of the accepted domains (each trimmed and lower-cased); "" otherwise.
[[nodiscard]] std::string AcceptedAddress(std::string_view address, const std::vector<std::string>& domains);

// The filter of the header parser, as the delivery calls it.
using AddressFilter = std::function<std::string(std::string_view text, bool startOn, const std::string& startPattern,
                                                bool endOn, const std::string& endPattern)>;
using LogFunction = std::function<void(const std::string& text)>;

// Passes an address through the configured recipient filters. A pattern
// that does not compile is logged once per process (with the pattern and
// the reason) and from then on left out, so it never stops the delivery.
[[nodiscard]] std::string FilterRecipient(std::string_view address, const Kavrin_Configuration& config,
                                          const LogFunction& log, const AddressFilter& filter = {});

// Keeps the first of each address (exact comparison), in order.
void DropRepeatedAddresses(std::vector<std::string>& addresses);

// Lower-cases the address and replaces, for every pair in order, each
// "@old" (old lower-cased) by "@new".
[[nodiscard]] std::string ReplaceDomains(std::string_view address,
                                         const std::vector<std::shared_ptr<sExchanged_Domain>>& pairs);

// Whether the sent-message list shows this Message-ID delivered to this
// address ("NO_INFO" is never a duplicate).
[[nodiscard]] bool IsDuplicate(const SentMessageList& sentList, const std::string& messageId,
                               const std::string& address);

// Whether a Message-ID is worth remembering: longer than 5 characters and
// not "NO_INFO".
[[nodiscard]] bool IsRememberedMessageId(const std::string& messageId);

} // namespace kavrin::delivery
