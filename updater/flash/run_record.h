// The record of a flash stage in progress, "b@ckup.run" beside the backup directory. It
// is written, synced, once the backup is made and proven and before the first erase, and
// removed only once the flash is proven to hold the new images or the backup again. A run
// that finds it knows that the flash may be half written and that the backup is the old
// firmware: it must restore from it, never make a new one.
//
// The file is text: "flash-stage-in-progress 1", "layout standard|junior|msys", then one
// line "entry <512 hex digits>" per partition, the directory entries as they were before
// the run.
#pragma once

#include <string>
#include <vector>

#include <zolt/mtd.h>

namespace updt {

struct RunRecord {
    std::string layout;                // "standard", "junior" or "msys"
    std::vector<ZOLTFISENTRY> entries;  // the directory before the run
};

// The layout name of this run: "msys" when fMsys, else by gfJunior.
std::string currentLayout(bool fMsys);

// The record's path: "<package directory>/b@ckup.run".
std::string runRecordPath();
bool runRecordExists();

// Writes the record of the n entries and syncs it and its directory. False (logged) when
// it could not be made durable; the flash must then not be touched.
bool writeRunRecord(const std::string &layout, const ZOLTFISENTRY *pDir, int n);

// Reads the record; false (logged) when it is missing or malformed.
bool readRunRecord(RunRecord &record);

// Removes the record and syncs its directory; false (logged) when it stays.
bool removeRunRecord();

}  // namespace updt
