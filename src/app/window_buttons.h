#pragma once
// Which buttons of the main window are enabled, and where the focus goes, by the
// events that change them. Plain state; the window and the CLI both read it.

namespace velmira {

enum class Focus { None, Start, Stop, AutoStart };

struct WindowButtons {
    bool start = false;
    bool stop = true;
    bool setup = true;
    bool portAlignment = true;
    bool eject = false;
    bool clean = false;
    bool quit = true;
    Focus focus = Focus::None;

    friend bool operator==(const WindowButtons&, const WindowButtons&) = default;

    // Start, Eject and Clean follow whether any disk is present.
    void SetDiskButtons(int deviceCount)
    {
        start = eject = clean = deviceCount > 0;
    }

    // A launch waits for its jobs: only Stop and Quit.
    void LaunchBegins()
    {
        start = setup = portAlignment = eject = clean = false;
        stop = quit = true;
    }
    // The launch's jobs are done: all six again, unless Auto START is ticked.
    void LaunchEnds(bool autoStart)
    {
        if (!autoStart)
            start = setup = portAlignment = eject = clean = quit = true;
    }

    void AutoStartTicked()
    {
        start = setup = stop = portAlignment = eject = clean = false;
        focus = Focus::AutoStart;
    }
    void AutoStartUnticked(bool busy, int deviceCount)
    {
        stop = true;
        if (!busy) {
            SetDiskButtons(deviceCount);
            setup = stop = portAlignment = true;
        }
        focus = Focus::Start;
    }

    // The last running job finished (and Auto START is not ticked).
    void LastJobFinished()
    {
        start = setup = portAlignment = quit = true;
        eject = clean = false;
    }

    // Eject works with every button but Stop disabled; afterwards the disk buttons
    // follow the disks still open.
    void EjectBegins() { start = setup = portAlignment = eject = clean = quit = false; }
    void EjectEnds(int deviceCount)
    {
        setup = portAlignment = quit = true;
        SetDiskButtons(deviceCount);
    }

    void AlignmentBegins() { start = setup = portAlignment = eject = clean = false; }
    void AlignmentEnds(int deviceCount)
    {
        setup = portAlignment = quit = true;
        SetDiskButtons(deviceCount);
    }
};

} // namespace velmira
