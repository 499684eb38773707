#include "platform/core/message_pump.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QTimer>

namespace platform {

void ProcessMessages()
{
    if (!QCoreApplication::instance())
        return;
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents(QEventLoop::AllEvents);
}

void WaitForMessages(int maxWaitMs)
{
    if (!QCoreApplication::instance())
        return;
    // A single-shot timer bounds the wait; any other event wakes the loop earlier.
    QTimer deadline;
    deadline.setSingleShot(true);
    // Coarse timers may fire 5 % late, which would stretch a pass's 125 ms pacing.
    deadline.setTimerType(Qt::PreciseTimer);
    deadline.start(maxWaitMs < 0 ? 0 : maxWaitMs);
    QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents | QEventLoop::AllEvents);
    QCoreApplication::sendPostedEvents();
}

} // namespace platform
