// The distribution rules applied to one queued message: each rule in
// order, its log line written, until a rule that matched asks to stop. A
// copy that a rule makes goes to the end of the queue. Exceptions of the
// message's queries (its file read for a body or size condition) pass to
// the caller.
#pragma once

#include <list>
#include <memory>
#include <vector>

class DisRule;
class cMessage;

namespace kavrin {

class MailLog;

void ApplyDistributionRules(cMessage& message, const std::vector<std::shared_ptr<DisRule>>& rules,
                            std::list<std::unique_ptr<cMessage>>& queue, const MailLog& log);

} // namespace kavrin
