// AdminCycleRequest: an administrator's request for a mail cycle, kept
// until the run loop's next pass runs it. The cycle then runs on the run
// loop, not inside the session's handler, so a "t" that the same session
// sends during that cycle is seen while it runs, and does nothing.
#pragma once

#include "service/admin/CycleTrigger.h"

#include <optional>

class MailProcessor;

namespace kavrin {

class AdminCycleRequest final : public CycleTrigger {
public:
    explicit AdminCycleRequest(const MailProcessor& mail) : m_mail(mail) {}

    // Kept unless a cycle runs or one is already asked for.
    void RequestCycle(CycleKind kind) override;
    // The request to run now, if any; it is gone afterwards.
    [[nodiscard]] std::optional<CycleKind> Take();
    [[nodiscard]] bool Pending() const { return m_pending.has_value(); }

private:
    const MailProcessor& m_mail;
    std::optional<CycleKind> m_pending;
};

} // namespace kavrin
