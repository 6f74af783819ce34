// QtPumpBackend: QSocketNotifier and QEventLoop under the message pump.
#include "admin/pump/QtPumpBackend.h"

#include "platform/pump/MessagePump.h"

#include <QEventLoop>
#include <QSocketNotifier>

#include <poll.h>

namespace kavrin {
namespace {

constexpr int kRefreshMs = 200;

void PollNow(std::span<const PumpInterest> interests, std::vector<PumpReadiness>& ready)
{
    std::vector<::pollfd> fds(interests.size());
    for (std::size_t i = 0; i < interests.size(); ++i)
        fds[i] = ::pollfd{interests[i].fd, interests[i].events, 0};
    if (::poll(fds.data(), fds.size(), 0) <= 0)
        return;
    for (std::size_t i = 0; i < fds.size(); ++i)
        if (fds[i].revents != 0)
            ready.push_back({interests[i].tag, fds[i].revents});
}

} // namespace

QtPumpBackend::QtPumpBackend()
{
    m_refresh.setInterval(kRefreshMs);
    connect(&m_refresh, &QTimer::timeout, this, [this] { RunIdlePass(); });
    m_refresh.start();
}

QtPumpBackend::~QtPumpBackend() = default;

void QtPumpBackend::InstallOnThisThread()
{
    ThisThreadPump().SetBackend(std::make_unique<QtPumpBackend>());
}

void QtPumpBackend::Sync(std::span<const PumpInterest> interests)
{
    std::map<int, short> wanted;
    std::map<int, std::uint64_t> tags;
    for (const PumpInterest& interest : interests) {
        wanted[interest.fd] |= interest.events;
        tags[interest.fd] = interest.tag;
    }
    for (auto it = m_watches.begin(); it != m_watches.end();)
        it = wanted.count(it->first) ? std::next(it) : m_watches.erase(it);
    for (const auto& [fd, events] : wanted) {
        Watch& watch = m_watches[fd];
        if (watch.tag != tags[fd]) {
            watch = Watch{};
            watch.tag = tags[fd];
        }
        auto arm = [&](std::unique_ptr<QSocketNotifier>& notifier, QSocketNotifier::Type type, bool on) {
            if (!on) {
                notifier.reset();
                return;
            }
            if (!notifier) {
                notifier = std::make_unique<QSocketNotifier>(fd, type);
                QSocketNotifier* raw = notifier.get();
                connect(raw, &QSocketNotifier::activated, this, [this, raw] { OnActivated(raw); });
            }
            notifier->setEnabled(true);
        };
        arm(watch.read, QSocketNotifier::Read, (events & (POLLIN | POLLRDHUP)) != 0);
        arm(watch.write, QSocketNotifier::Write, (events & POLLOUT) != 0);
        arm(watch.error, QSocketNotifier::Exception, (events & POLLPRI) != 0);
    }
}

void QtPumpBackend::OnActivated(QSocketNotifier* notifier)
{
    // Level-triggered underneath: silent until the pump says again what it wants.
    notifier->setEnabled(false);
    if (!m_loops.empty()) {
        m_loops.back()->quit();
        return;
    }
    if (!m_idlePassQueued) {
        m_idlePassQueued = true;
        QTimer::singleShot(0, this, [this] {
            m_idlePassQueued = false;
            RunIdlePass();
        });
    }
}

void QtPumpBackend::RunIdlePass()
{
    // Only from Qt's own loop: a wait in progress serves the pump itself.
    if (!m_loops.empty() || m_inIdlePass)
        return;
    m_inIdlePass = true;
    (void)ThisThreadPump().RunOnePass(0);
    m_inIdlePass = false;
}

void QtPumpBackend::Wait(std::span<const PumpInterest> interests, int timeoutMs,
                         std::vector<PumpReadiness>& ready)
{
    // The pump's list may be rebuilt by a nested pass while Qt's events run.
    const std::vector<PumpInterest> mine(interests.begin(), interests.end());
    Sync(mine);
    PollNow(mine, ready);
    if (!ready.empty() || timeoutMs <= 0)
        return;

    const int serial = ++m_waitSerial;
    QEventLoop loop;
    QTimer limit;
    limit.setSingleShot(true);
    connect(&limit, &QTimer::timeout, &loop, &QEventLoop::quit);
    limit.start(timeoutMs);
    m_loops.push_back(&loop);
    loop.exec();
    m_loops.pop_back();

    // A handler that ran meanwhile may have pumped on its own: what it saw
    // is handled, and the pump simply looks again on its next pass.
    ready.clear();
    if (serial != m_waitSerial)
        return;
    PollNow(mine, ready);
}

} // namespace kavrin
