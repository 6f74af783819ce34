// The service's side of the administrator protocol: what one receive call
// of an administrator's connection brings, taken as one command. The input
// is the series of receives, separated by the byte 0x1E: cycle requests,
// downloads and uploads of the configuration text piece by piece with
// their check suffixes (a whole upload is applied to a configuration and
// saved to the folder's registry), and text lines for the log.
#include "core/config/Kavrin_Configuration.h"
#include "fuzz/support/CountingLog.h"
#include "fuzz/support/FuzzFolder.h"
#include "fuzz/support/ScriptedLines.h"
#include "platform/pump/WinsockErrors.h"
#include "service/admin/CycleTrigger.h"
#include "service/admin/PeerLogBudget.h"
#include "service/admin/ccSocket_Viewer.h"
#include "service/app/ServiceConfigText.h"
#include "service/log/LogFanOutThread.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <deque>
#include <string_view>

namespace {

constexpr char kReceiveSeparator = '\x1e';

struct NoCycles final : kavrin::CycleTrigger {
    void RequestCycle(kavrin::CycleKind) override {}
};

// The session with the input's receives in place of the transport's.
class FuzzViewer final : public ccSocket_Viewer {
public:
    using ccSocket_Viewer::ccSocket_Viewer;

    void Deliver() { OnReceive(0); }

    std::deque<std::string_view> receives;

protected:
    int Receive(void* buffer, int length, int) override
    {
        if (receives.empty()) {
            kavrin::SetLastSocketError(kavrin::WSAEWOULDBLOCK);
            return -1;
        }
        std::string_view& next = receives.front();
        const std::size_t n = std::min(static_cast<std::size_t>(length), next.size());
        std::memcpy(buffer, next.data(), n);
        next.remove_prefix(n);
        if (next.empty())
            receives.pop_front();
        return static_cast<int>(n);
    }
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    using namespace kavrin;
    fuzz::FuzzFolder::Enter();
    Kavrin_Configuration config;
    const bool idle = true;
    ServiceConfigText store(config, idle);
    NoCycles cycles;
    PeerLogBudget budget;
    fuzz::CountingLog log;
    LogFanOutThread output({}); // not started: the replies wait in it
    {
        FuzzViewer session(cycles, store, budget);
        session.m_pLog = &log;
        session.m_strPeer = "192.0.2.1";
        session.m_pOutput = &output;
        session.m_outputId = output.Attach(UniqueFd(), {});
        std::string_view text = fuzz::Text(data, size);
        while (!text.empty()) {
            const std::size_t end = std::min(text.find(kReceiveSeparator), text.size());
            if (end > 0)
                session.receives.push_back(text.substr(0, end));
            text.remove_prefix(std::min(end + 1, text.size()));
        }
        while (!session.receives.empty() && !session.m_bClosed)
            session.Deliver();
    }
    fuzz::FuzzFolder::Clear();
    return 0;
}
