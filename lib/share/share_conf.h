// The SMB configuration a dump of the share set writes.
#pragma once

#include <string>
#include <vector>

#include <zolt/share.h>

#include "share/dumped_sections.h"

namespace zolt::share {

// Every section formatted from the records, in key order. False when the walk failed or a
// share could not be unpacked.
bool fullConf(ZOLTSHAREDB *db, std::string &text);

// The same, with only the sections of the shares under changed (the keys noted since the
// last dump) formatted and the others copied from the file that dump wrote; false when that
// file cannot be shown to be that version or does not line up with the set.
bool patchedConf(ZOLTSHAREDB *db, const std::vector<std::string> &changed, std::string &text);

// ZOLTShareDBDump. dumped, when given, is the file the last dump wrote, read (and so shown
// to be that version) by a caller that has held the share lock since.
int dumpShares(ZOLTSHAREDB *db, DumpedSections *dumped);

}  // namespace zolt::share
