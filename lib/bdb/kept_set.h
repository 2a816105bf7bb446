// A cache set kept open within the process for lookups. Opening a set costs the opens of
// all its files and the check against their sources on every call; a process that looks
// accounts up again and again keeps the live set open instead and only verifies, through
// the files' own descriptors and a look at the sources, that nothing changed since the set
// was last checked: no file rewritten in place (by this or another process), replaced by a
// rebuild or marked deprecated (which writes it), and no source touched. Anything else, or
// a change too recent for the file times to tell apart, opens and checks the set afresh
// exactly as openLiveSet does.
#pragma once

#include <functional>

#include "bdb/cache_set.h"

namespace zolt::bdb {

// Runs body(set) on the live set, kept open between calls. The caller holds the set's lock
// file (layout.lockBit), shared or exclusive, for the whole call, and body only reads the
// set. body's result, or -1 with the open's code. Calls serialise per set within the
// process; a child process made by fork starts without the parent's kept sets.
int withKeptLiveSet(const CacheSetSpec &layout, const std::function<int(void *)> &body);

}  // namespace zolt::bdb
