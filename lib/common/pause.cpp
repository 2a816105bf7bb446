/*
 * Routes each wait to a test hook when one is set, otherwise sleeps, repeating sleep with its
 * unslept remainder.
 */
#include "common/pause.h"

#include <unistd.h>

#include <utility>

namespace zolt {
namespace {

PauseHook &hook()
{
    static PauseHook h;
    return h;
}

}  // namespace

void setPauseHook(PauseHook h) { hook() = std::move(h); }

void pauseSeconds(unsigned seconds)
{
    if (hook()) {
        hook()(seconds);
        return;
    }
    while (seconds > 0) seconds = sleep(seconds);
}

}  // namespace zolt
