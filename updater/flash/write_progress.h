// The write stage's progress value from the byte counters: 60 + 40 * done / planned.
#pragma once

namespace updt {

// 60 while nothing is planned; never above 100, even when an image outgrew its plan.
int writeStageValue();

}  // namespace updt
