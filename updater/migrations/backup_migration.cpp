// Backup set migrations: the old USB backup becomes the local backup set "MyBackupSet",
// network backup sets get their share lists, and the configuration backup of every
// network backup source moves into its "@app" folder.
#include "backup_migration.h"

#include <dirent.h>
#include <errno.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include <zolt/backup_conf.h>
#include <zolt/error.h>
#include <zolt/key_value.h>
#include <zolt/line_file.h>
#include <zolt/schedule.h>
#include <zolt/share.h>
#include <zolt/str.h>

#include "common/c_boundary.h"
#include "common/log.h"
#include "common/unique_fd.h"
#include "file_ops.h"
#include "string/sz_owner.h"

namespace {

constexpr const char *kModule = "updater";
constexpr const char *kOldCommand = "/usr/zolt/bin/zoltusbbkp";
constexpr const char *kSetName = "MyBackupSet";
constexpr int kShareNameBytes = 493;
constexpr const char *kNetBackupDir = "/var/services/NetBackup";

// Reads key into buf; false (logged) when the read failed. An absent key reads as empty.
bool readKey(const char *file, const char *key, char *buf, int size)
{
    if (SLIBFileGetKeyValue(file, key, buf, size, 0) >= 0) return true;
    zolt::logf(LOG_ERR, "%s:%d SLIBFileGetKeyValue() failed!! szFile=[%s], szKey=[%s], zolterr=[0x%04X]", kModule,
               __LINE__, file, key, SLIBErrorGet());
    return false;
}

// Every local share, joined with ",", into *pBuf (grown as needed).
void allLocalShares(char **pBuf, int *pcbBuf)
{
    // Any failure here is logged and leaves *pBuf and *pcbBuf as they were.
    zolt::SzListOwner shares(PslSLIBSzListAlloc(512));
    if (!shares) {
        zolt::logf(LOG_ERR, "%s:%d Out of memory!! size=[512]", kModule, __LINE__);
        return;
    }
    if (ZOLTShareEnum(shares.addr(), ZOLT_SHARE_KIND_ORDINARY) < 0) {
        zolt::logf(LOG_ERR, "%s:%d Fail to enum local shares!! zolterr=[0x%04X]", kModule, __LINE__, SLIBErrorGet());
        return;
    }
    std::vector<char *> names;
    // The names point into shares, which stays alive until after the join.
    for (int i = 0; i < shares->nItem; ++i) names.push_back(const_cast<char *>(SzSLIBSzListGet(shares.get(), i)));
    if (SLIBStrJoin(names.data(), static_cast<int>(names.size()), ",", pBuf, pcbBuf) < 0)
        zolt::logf(LOG_ERR, "%s:%d SLIBStrJoin() failed!! zolterr=[0x%04X]", kModule, __LINE__, SLIBErrorGet());
}

// "YYYY/MM/DD hh:mm" of a backup run identifier that begins "YYYYMMDDhhmmss-".
void lastBackupTime(const char *id, char *out, size_t size)
{
    out[0] = '\0';
    // An empty id gives an empty time.
    if (!id[0]) return;
    int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
    (void)sscanf(id, "%04d%02d%02d%02d%02d%02d-", &year, &month, &day, &hour, &minute, &second);
    // The result has at most 16 characters plus the terminator, which is why callers pass 17
    // bytes.
    snprintf(out, size, "%04d/%02d/%02d %02d:%02d", year, month, day, hour, minute);
}

void removeOldKeys()
{
    // Each old key is removed from the info file by setting a null value.
    for (const char *key : {"usbbkpshares", "usbbkpid", "usbbkpresult"}) {
        if (SLIBFileSetLine(SLIB_ZOLTINFO_CONF, key, nullptr, 0) < 0)
            zolt::logf(LOG_ERR, "%s:%d File to remove the line [%s]!! szFile=[%s],  zolterr=[0x%04X]", kModule,
                       __LINE__, key, SLIB_ZOLTINFO_CONF, SLIBErrorGet());
    }
}

// The old program's crontab line becomes a line of the new set's command.
void moveSchedule()
{
    ZOLTSCHEDULE schedule = {};
    // A negative result is an error; 0 means the old program had no schedule.
    const int found = ZOLTScheduleGet(kOldCommand, &schedule);
    if (found < 0) {
        zolt::logf(LOG_ERR, "%s:%d Failed to get backup schedule. szCmd=[%s] errno=[0x%04X]", kModule, __LINE__,
                   kOldCommand, SLIBErrorGet());
        return;
    }
    if (found == 0) return;
    // Only the command is replaced; the timing read from the old line is stored with it.
    snprintf(schedule.szCmd, sizeof schedule.szCmd, "%s -a \"%s\"", "/usr/zolt/bin/zoltlocalbkp", kSetName);
    if (ZOLTScheduleSet(&schedule) < 0)
        zolt::logf(LOG_ERR, "%s:%d ZOLTScheduleSet() failed!! szCmd=[%s], errno=[0x%04X]", kModule, __LINE__,
                   schedule.szCmd, SLIBErrorGet());
    // The new line is stored before the old one is removed; the old one is removed even when the
    // store failed.
    if (ZOLTScheduleRemove(kOldCommand) < 0)
        zolt::logf(LOG_ERR, "%s:%d ZOLTScheduleRemove() failed!! szCmd=[%s], zolterr=[0x%04X]", kModule, __LINE__,
                   kOldCommand, SLIBErrorGet());
}

void convertUsbBackup()
{
    // An existing local backup configuration stops the conversion, so it is made at most once.
    if (access(ZOLT_LOCALBKP_CONF, F_OK) == 0) return;
    char maxShares[32] = {};
    if (!readKey(SLIB_ZOLTINFO_DEFAULTS_CONF, "maxshares", maxShares, sizeof maxShares)) return;
    // Room for maxshares names of 493 bytes each: a maxshares of 256 gives 126208 bytes. A
    // non-numeric value gives 0.
    int cbShares = atoi(maxShares) * kShareNameBytes;
    if (cbShares < 0) cbShares = 0;
    // The extra zero byte keeps the buffer terminated even when the read fills all cbShares bytes.
    char *shares = static_cast<char *>(calloc(static_cast<size_t>(cbShares) + 1, 1));
    if (!shares) {
        zolt::logf(LOG_ERR, "%s:%d out of memory!! size=[%d]", kModule, __LINE__, cbShares);
        return;
    }
    zolt::UniqueMalloc<char> sharesOwner(shares);
    if (!readKey(SLIB_ZOLTINFO_CONF, "usbbkpshares", shares, cbShares)) return;
    // An empty share list is replaced by every local share.
    if (!shares[0]) {
        // Ownership goes to allLocalShares and is taken back, since the join may replace the
        // buffer.
        char *joined = sharesOwner.release();
        allLocalShares(&joined, &cbShares);
        sharesOwner.reset(joined);
    }
    char id[28] = {};
    char result[64] = {};
    if (!readKey(SLIB_ZOLTINFO_CONF, "usbbkpid", id, sizeof id) ||
        !readKey(SLIB_ZOLTINFO_CONF, "usbbkpresult", result, sizeof result))
        return;
    char lastTime[17];
    lastBackupTime(id, lastTime, sizeof lastTime);

    // The set points into the local buffers, which all live until ZOLTLocalBkpConfSetOne returns.
    ZOLTLOCALBKP set = {};
    set.iDestType = BKP_DEST_USBBKP;
    set.iIncrBkp = 0;
    set.szName = const_cast<char *>(kSetName);
    set.szDestId = id;
    set.szDestShare = const_cast<char *>("usbbackup");
    set.szBkpShares = sharesOwner.get();
    set.szBkpApps = const_cast<char *>("");
    set.szLastBkpTime = lastTime;
    set.szLastBkpResult = result;
    // On failure the old keys and schedule stay, so a later run converts again.
    if (ZOLTLocalBkpConfSetOne(nullptr, &set) < 0) {
        zolt::logf(LOG_ERR, "%s:%d ZOLTLocalBkpConfSetOne() failed!! zolterr=[0x%04X]", kModule, __LINE__,
                   SLIBErrorGet());
        return;
    }
    removeOldKeys();
    moveSchedule();
}

// Moves "<source>/configbackup.dss" into "<source>/@app"; a source without the file, or
// whose "@app" cannot be made, is passed over.
void moveConfigBackup(const char *source)
{
    char file[1024];
    char app[1024];
    snprintf(file, sizeof file, "%s/%s/configbackup.dss", kNetBackupDir, source);
    snprintf(app, sizeof app, "%s/%s/@app", kNetBackupDir, source);
    struct stat st;
    // A source without a configuration backup has nothing to move.
    if (stat(file, &st) != 0) return;
    if (stat(app, &st) != 0) {
        if (errno != ENOENT) {
            zolt::logf(LOG_ERR, "%s:%d Failed to stat [%s], errno=[%d/%m]", kModule, __LINE__, app, errno);
            return;
        }
        if (mkdir(app, 0777) != 0) {
            zolt::logf(LOG_ERR, "%s:%d Failed to mkdir!! szPath=[%s], errno=[%d/%m]", kModule, __LINE__, app, errno);
            return;
        }
        // mkdir's mode is masked by the umask, so chmod sets 0777 again.
        if (chmod(app, 0777) != 0)
            zolt::logf(LOG_ERR, "%s:%d Failed to chmod!! szPath=[%s], errno=[%d/%m]", kModule, __LINE__, app, errno);
    }
    (void)updt::moveFile(file, std::string(app) + "/configbackup.dss");
}

}  // namespace

void UpdateUSBBackupSet(void)
{
    ZOLT_C_BOUNDARY_VOID(convertUsbBackup);
}

void UpdateNetBackupShares(void)
{
    void **sets = nullptr;
    const int count = ZOLTBackupConfGetAll(&sets, BACKUP_TYPE_NETBKP);
    if (count < 0) {
        zolt::logf(LOG_ERR, "%s:%d ZOLTBackupConfGetAll() failed!! bkptype=[BACKUP_TYPE_NETBKP], zolterr=[0x%04X]",
                   kModule, __LINE__, SLIBErrorGet());
        return;
    }
    for (int i = 0; i < count; ++i) {
        // The copy is shallow: its strings still point into sets, which is freed only after the
        // loop.
        ZOLTNETBKP set = *static_cast<const ZOLTNETBKP *>(sets[i]);
        // Each set's share list becomes its own name.
        set.szBkpShares = set.szName;
        // Stored under its existing name, so the set is replaced rather than added.
        if (ZOLTNetBkpConfSetOne(set.szName, &set) < 0)
            zolt::logf(LOG_ERR, "%s:%d ZOLTNetBkpConfSetOne() failed!! szOldBkpset=[%s], zolterr=[0x%04X]", kModule,
                       __LINE__, set.szName, SLIBErrorGet());
    }
    ZOLTBackupConfFreeAll(sets, count, BACKUP_TYPE_NETBKP);
}

void UpdateNetBackupConfigBackup(void)
{
    DIR *dir = opendir(kNetBackupDir);
    // Without the NetBackup directory there is nothing to migrate.
    if (!dir) return;
    ZOLT_C_BOUNDARY_VOID([&] {
        while (const struct dirent *entry = readdir(dir)) {
            // Every entry except "." and ".." is treated as a backup source.
            if (strcmp(entry->d_name, ".") != 0 && strcmp(entry->d_name, "..") != 0) moveConfigBackup(entry->d_name);
        }
    });
    // The directory is closed after the boundary has returned, whatever the loop did.
    closedir(dir);
}
