/*
 * Lends every rule it runs one shared callback for copies, which turns them from the general facts
 * type into queue entries.
 */
#include "mail/message/DistributionRules.h"

#include "core/config/DisRule.h"
#include "mail/MailLog.h"
#include "mail/message/cMessage.h"

namespace kavrin {

void ApplyDistributionRules(cMessage& message, const std::vector<std::shared_ptr<DisRule>>& rules,
                            std::list<std::unique_ptr<cMessage>>& queue, const MailLog& log)
{
    const MessageCopySink appendCopy = [&queue](std::unique_ptr<MessageFacts> copy) {
        // Only this queue's own messages make copies, so each is a cMessage.
        if (auto* made = dynamic_cast<cMessage*>(copy.get())) {
            // Released only once the cast has succeeded: before that, a failed cast still leaves
            // the copy owned and destroyed here.
            copy.release();
            queue.push_back(std::unique_ptr<cMessage>(made));
        }
    };
    for (const auto& rule : rules) {
        std::string logText;
        const bool stop = rule->Apply(message, logText, appendCopy);
        // Written before the stop check, so the rule that ends the loop is logged too.
        if (!logText.empty())
            log.WriteLog(logText);
        if (stop)
            break;
    }
}

} // namespace kavrin
