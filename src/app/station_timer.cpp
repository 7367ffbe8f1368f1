#include "app/station_timer.h"

#include "platform/clock.h"

namespace velmira {

namespace {
// How often the station clock is looked at, in real milliseconds.
constexpr int kPollMs = 5;
} // namespace

StationTimer::StationTimer(QObject* parent) : QObject(parent)
{
    poll_.setTimerType(Qt::PreciseTimer);
    connect(&poll_, &QTimer::timeout, this, &StationTimer::Poll);
}

void StationTimer::Start(uint32_t intervalMs, bool singleShot)
{
    interval_ = intervalMs;
    singleShot_ = singleShot;
    due_ = StationClock().TickCount() + intervalMs;
    poll_.start(kPollMs);
}

void StationTimer::Stop() { poll_.stop(); }

void StationTimer::Poll()
{
    const uint32_t now = StationClock().TickCount();
    if (static_cast<int32_t>(now - due_) < 0)
        return;
    if (singleShot_) {
        poll_.stop();
    } else {
        due_ += interval_;
        // A window thread held up for longer than a tick (a message box, a launch wait
        // without dispatching) goes on from now instead of firing a burst.
        if (static_cast<int32_t>(now - due_) >= 0)
            due_ = now + interval_;
    }
    emit timeout();
}

} // namespace velmira
