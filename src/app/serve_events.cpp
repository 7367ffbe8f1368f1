/*
 * Tests the condition first, then sleeps in Qt's event wait; a repeating timer bounds each sleep.
 */
#include "app/serve_events.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QTimer>

namespace velmira {

void ServeEventsUntil(const std::function<bool()>& done, int lookMs)
{
    QTimer look;
    look.start(lookMs);
    while (!done())
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
}

} // namespace velmira
