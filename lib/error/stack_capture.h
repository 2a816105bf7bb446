// Capturing the return addresses of the current call stack, as cheaply as this machine
// allows: every recorded error captures one, most of them never looked at.
#pragma once

namespace zolt {

// The capture function: it fills frames with up to max return addresses, the first one
// in its caller, and returns how many. It is libunwind's unw_backtrace when libunwind.so.8
// is installed (its per-frame cache makes a capture several times cheaper than glibc's
// backtrace, which walks the unwind tables afresh each time), else glibc's backtrace. Both
// give the same addresses.
using StackCapture = int (*)(void **frames, int max);
StackCapture stackCapture();

}  // namespace zolt
