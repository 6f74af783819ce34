// QtPumpBackend: the message pump's readiness back-end for KavrinAdmin. It
// watches the pump's descriptors with QSocketNotifier, and a wait runs a
// nested QEventLoop, so the dialogs stay alive (Cancel, painting, timers)
// while a connect or a transfer waits. Readiness itself is read with a
// zero-time poll(), so the pump sees exactly what the poll back-end shows.
// Between waits, while Qt's own loop runs, a notifier that fires runs one
// pass of the pump, so log lines arrive while the user does nothing.
#pragma once

#include "platform/pump/PumpBackend.h"

#include <QObject>
#include <QTimer>

#include <map>
#include <memory>
#include <vector>

class QEventLoop;
class QSocketNotifier;

namespace kavrin {
class MessagePump;

class QtPumpBackend final : public QObject, public PumpBackend {
public:
    QtPumpBackend();
    ~QtPumpBackend() override;

    void Wait(std::span<const PumpInterest> interests, int timeoutMs,
              std::vector<PumpReadiness>& ready) override;

    // Installs a back-end on this thread's pump and keeps the pump served
    // from Qt's loop between waits.
    static void InstallOnThisThread();

private:
    struct Watch {
        std::uint64_t tag = 0; // a new tag is a new socket on a reused descriptor
        std::unique_ptr<QSocketNotifier> read;
        std::unique_ptr<QSocketNotifier> write;
        std::unique_ptr<QSocketNotifier> error;
    };
    void Sync(std::span<const PumpInterest> interests);
    void OnActivated(QSocketNotifier* notifier);
    void RunIdlePass();

    std::map<int, Watch> m_watches;
    std::vector<QEventLoop*> m_loops; // the running waits, innermost last
    int m_waitSerial = 0;                         
    bool m_idlePassQueued = false;
    bool m_inIdlePass = false;
    QTimer m_refresh;                                 
};

} // namespace kavrin
