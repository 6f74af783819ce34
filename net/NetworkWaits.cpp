#include "net/NetworkWaits.h"

#include "net/LineSocketTexts.h"

#include <atomic>

namespace kavrin {
namespace {

std::atomic<bool> g_networkWaitsEnded{false};

} // namespace

void EndNetworkWaits() noexcept { g_networkWaitsEnded.store(true); }

bool NetworkWaitsEnded() noexcept { return g_networkWaitsEnded.load(std::memory_order_relaxed); }

void ThrowIfNetworkWaitsEnded()
{
    if (NetworkWaitsEnded())
        linesocket::Fail(TextId::NetworkWaitsEnded);
}

void ResumeNetworkWaits() noexcept { g_networkWaitsEnded.store(false); }

} // namespace kavrin
