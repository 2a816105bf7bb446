// Saving every flash partition into the package's backup directory.
#include <stdio.h>

#include <string>

#include "execute.h"
#include "driver_message.h"
#include "fis_entry.h"
#include "flash_write.h"
#include "patch_table.h"
#include "progress.h"
#include "run_state.h"

extern "C" int UPDTBackupOldPartition(const ZOLTFISENTRY *pDir, int n)
{
    static constexpr const char *kFunc = "UPDTBackupOldPartition";
    // Bad arguments are refused before the boundary, so no directory is touched.
    if (!pDir || n <= 0) return UPDT_FAIL(-1, SLIB_E_PARAM, "parameter error ");
    return ZOLT_C_BOUNDARY(-1, [&] {
        const std::string dir = std::string(gszPackageDir) + "/" + UPDT_BACKUP_DIR;
        const std::string quotedDir = updt::shellQuote(dir);
        // Because of the ';', mkdir runs even if rm fails, and only the status of the whole line
        // is checked.
        const std::string recreate = "/bin/rm -rf " + quotedDir + "; /bin/mkdir -p " + quotedDir;
        UPDT_NOTE("szCmd=[%s]", recreate.c_str());
        if (UPDTExecute(recreate.c_str()) != 0) return -1;

        for (int i = 0; i < n; ++i) {
            const std::string name(updt::FisEntry(pDir, i).name());
            const char *device = SzUPDTGetDeviceByName(name.c_str());
            if (!device)
                return UPDT_FAIL_IN(-1, SLIB_E_NOTFOUND, kFunc, "fail to get device path");
            const std::string command = "/bin/dd if=" + updt::shellQuote(device) +
                                        " of=" + updt::shellQuote(dir + "/" + UPDT_BACKUP_PREFIX + name) + " bs=16384";
            UPDT_LOG_IN(kFunc, "command=[%s]", command.c_str());
            if (UPDTExecute(command.c_str()) != 0) return -1;
            // Progress goes up by 5 for each partition, starting at 30: partition 0 reports 30 and
            // partition 3 reports 45.
            UPDTUpdateProgress('P', 30 + 5 * i);
        }
        return 0;
    });
}
