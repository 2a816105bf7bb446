// How many lock attempts this process has made (each walks the lock table once).
#pragma once

namespace zolt {
unsigned long lockAttemptsMade();
}
