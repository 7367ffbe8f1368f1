#pragma once
// A timer on the window thread's event loop that counts station time (StationClock()),
// so the main window's ticks keep their order and ratios under a scaled clock: a
// 1000 ms tick comes every station second, however fast station time runs.

#include <QObject>
#include <QTimer>

#include <cstdint>

namespace velmira {

class StationTimer : public QObject {
    Q_OBJECT
public:
    explicit StationTimer(QObject* parent = nullptr);

    // Fires every intervalMs station milliseconds, or once with singleShot.
    void Start(uint32_t intervalMs, bool singleShot = false);
    void Stop();
    bool Active() const { return poll_.isActive(); }

signals:
    void timeout();

private:
    void Poll();

    QTimer poll_;
    uint32_t interval_ = 0;
    uint32_t due_ = 0;
    bool singleShot_ = false;
};

} // namespace velmira
