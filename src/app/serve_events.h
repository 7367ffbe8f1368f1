#pragma once
// Serving the calling thread's events until a condition holds: the thread sleeps until
// its next event and looks at the condition after each one, and at least every lookMs
// (for a condition that changes without an event: a job thread's state, the clock).
// A loop of processEvents with a time limit does not do: that call never waits for an
// event, so such a loop keeps a core busy for as long as it waits.

#include <functional>

namespace velmira {

void ServeEventsUntil(const std::function<bool()>& done, int lookMs = 10);

} // namespace velmira
