// The library's fixed waits (a daemon given time to go down before it is started again, a
// port given time to come back after its MTU changed). Tests watch them through a hook
// instead of waiting in real time; without a hook the wait is real.
#pragma once

#include <functional>

namespace zolt {

// Waits the whole number of seconds (a signal does not cut it short), or hands it to the hook.
void pauseSeconds(unsigned seconds);

// Receives every wait instead of the clock; empty to wait for real again.
using PauseHook = std::function<void(unsigned seconds)>;
void setPauseHook(PauseHook hook);

}  // namespace zolt
