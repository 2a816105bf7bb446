// The durable record of a flash stage in progress.
#include "run_record.h"

#include <fcntl.h>
#include <string.h>
#include <unistd.h>

#include <fstream>
#include <sstream>

#include "common/directory_sync.h"
#include "common/file_rewrite.h"
#include "common/hex.h"
#include "common/unique_fd.h"
#include "driver_message.h"
#include "flash_write.h"
#include "run_context.h"

namespace updt {

namespace {

// readRunRecord accepts a file only when its first line equals this string exactly.
constexpr const char *kMagic = "flash-stage-in-progress 1";

// The result is ignored. This is called after the unlink so that the removal of the record also
// reaches the directory.
void syncPackageDirectory()
{
    (void)zolt::syncDirectory(updt::currentRun().gszPackageDir);
}

}  // namespace

// msys takes precedence: gfJunior is consulted only when fMsys is false.
std::string currentLayout(bool fMsys) { return fMsys ? "msys" : currentRun().gfJunior ? "junior" : "standard"; }

// The record sits in the package directory, beside the backup directory, under that directory's
// name plus ".run".
std::string runRecordPath() { return std::string(currentRun().gszPackageDir) + "/" + UPDT_BACKUP_DIR + ".run"; }

bool runRecordExists() { return access(runRecordPath().c_str(), F_OK) == 0; }

bool writeRunRecord(const std::string &layout, const ZOLTFISENTRY *pDir, int n)
{
    // The text has the magic line, a "layout" line, then one "entry" line per directory entry,
    // each holding that entry's raw bytes in hex.
    std::string text = std::string(kMagic) + "\nlayout " + layout + "\n";
    for (int i = 0; i < n; ++i) text += "entry " + zolt::toHex(&pDir[i], sizeof pDir[i]) + "\n";
    const std::string path = runRecordPath();
    zolt::FileRewrite rewrite;
    rewrite.setNewFileMode(0600);
    // The new file is created with mode 0600. A failure in begin, write or commit is logged under
    // one message.
    if (!rewrite.begin(path.c_str(), zolt::FileRewrite::Missing::CreateIfAbsent) || !rewrite.write(text) ||
        !rewrite.commit())
        return UPDT_FAIL_IN(false, SLIB_E_WRITE, "UPDTWriteRunRecord", "cannot write [%s]", path.c_str());
    return true;
}

bool readRunRecord(RunRecord &record)
{
    const std::string path = runRecordPath();
    std::ifstream in(path);
    std::string line;
    // The record is cleared first, so on any failure the caller holds no entries from an earlier
    // read.
    record = {};
    if (!std::getline(in, line) || line != kMagic)
        return UPDT_FAIL_IN(false, SLIB_E_FORMAT, "UPDTReadRunRecord", "[%s] is not a record of a flash stage",
                            path.c_str());
    while (std::getline(in, line)) {
        std::istringstream words(line);
        std::string key, value;
        // Only the first word after the key is kept, and lines with unknown keys are skipped.
        words >> key >> value;
        if (key == "layout") {
            record.layout = value;
        } else if (key == "entry") {
            ZOLTFISENTRY entry;
            if (!zolt::fromHex(value, &entry, sizeof entry))
                return UPDT_FAIL_IN(false, SLIB_E_FORMAT, "UPDTReadRunRecord", "bad entry in [%s]", path.c_str());
            record.entries.push_back(entry);
        }
    }
    // A record counts only if it gives both the layout and at least one entry.
    if (record.layout.empty() || record.entries.empty())
        return UPDT_FAIL_IN(false, SLIB_E_FORMAT, "UPDTReadRunRecord", "[%s] is incomplete", path.c_str());
    return true;
}

bool removeRunRecord()
{
    const std::string path = runRecordPath();
    // A record that is already absent (ENOENT) counts as removed.
    if (unlink(path.c_str()) != 0 && errno != ENOENT)
        return UPDT_FAIL_IN(false, SLIB_E_REMOVE, "UPDTRemoveRunRecord", "cannot remove [%s], errno = %d", path.c_str(),
                            errno);
    syncPackageDirectory();
    return true;
}

}  // namespace updt
