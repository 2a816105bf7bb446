// Writing one backup set: a new section, or the set's section replaced (and renamed).
#include <errno.h>
#include <fcntl.h>
#include <string.h>
#include <sys/stat.h>

#include <string>

#include <zolt/backup_conf.h>
#include <zolt/error.h>
#include <zolt/section_file.h>
#include <zolt/sz_hash.h>

#include "common/c_boundary.h"
#include "common/fail.h"
#include "common/line_reader.h"
#include "common/log.h"
#include "common/unique_fd.h"
#include "file/section_grammar.h"
#include "service/backup_record.h"
#include "string/sz_owner.h"

namespace zolt {

namespace {

constexpr const char *kKeyFormat = "\t%s=\"%s\"\n";

// What a set file holds of the sections a write is about.
struct SetPresence {
    bool fileMissing = false;
    bool oldFound = false;  // a section named like the stored set
    bool newFound = false;  // a section named like the record
};

bool findSections(const char *path, const char *oldName, const char *newName, SetPresence &presence)
{
    UniqueFile file(fopen(path, "re"));
    if (!file) {
        if (errno == ENOENT) {
            presence.fileMissing = true;
            return true;
        }
        return ZOLT_FAIL_QUIET(false, SLIB_E_OPEN);
    }
    LineReader reader(file.get());
    while (reader.next()) {
        if (!startsSection(reader.line())) continue;
        if (oldName && isHeaderOf(reader.line(), oldName)) presence.oldFound = true;
        if (isHeaderOf(reader.line(), newName)) presence.newFound = true;
    }
    return reader.failed() ? ZOLT_FAIL_QUIET(false, SLIB_E_READ) : true;
}

// A value that stays one value of one line: no line break.
bool isWritableValue(const char *value) { return !value || !strpbrk(value, "\r\n"); }

// A name that a header can carry and that reads back as the same set name.
bool isWritableName(const char *name)
{
    return name && *name && strlen(name) <= ZOLT_BKPSET_NAME_MAX && !strpbrk(name, "]\r\n");
}

bool put(SzHashOwner &hash, const char *key, const char *value)
{
    return SLIBSzHashSetValue(hash.addr(), key, value ? value : "") >= 0;
}

template <typename Record, size_t NT, size_t NI>
bool putFields(SzHashOwner &hash, const Record &record, const bkp::TextField<Record> (&texts)[NT],
               const bkp::IntField<Record> (&ints)[NI])
{
    for (const auto &field : texts) {
        if (!put(hash, field.key, record.*field.member)) return false;
    }
    // Integers are written whole ("-1", "10"), never cut to their first character.
    for (const auto &field : ints) {
        if (!put(hash, field.key, std::to_string(record.*field.member).c_str())) return false;
    }
    return true;
}

bool putRecord(SzHashOwner &hash, const ZOLTNETBKP &record) { return putFields(hash, record, bkp::kNetText, bkp::kNetInt); }

bool putRecord(SzHashOwner &hash, const ZOLTLOCALBKP &record)
{
    const bool known = record.iDestType >= 0 && record.iDestType < static_cast<int>(std::size(bkp::kDestTypes));
    return put(hash, bkp::kDestTypeKey, known ? bkp::kDestTypes[record.iDestType] : "") &&
           putFields(hash, record, bkp::kLocalText, bkp::kLocalInt);
}

template <typename Record, size_t NT>
bool isWritableRecord(const Record &record, const bkp::TextField<Record> (&texts)[NT])
{
    if (!isWritableName(record.szName)) return false;
    for (const auto &field : texts) {
        if (!isWritableValue(record.*field.member)) return false;
    }
    return true;
}

bool isWritable(const ZOLTNETBKP &record) { return isWritableRecord(record, bkp::kNetText); }
bool isWritable(const ZOLTLOCALBKP &record) { return isWritableRecord(record, bkp::kLocalText); }

// Where and how a kind of set is written.
struct SetFile {
    const char *module;  // name in the messages
    const char *path;
    mode_t newMode;      // of a file created for the first set, whatever the umask
};

// Creates the empty set file; a file that appeared meanwhile is fine.
bool createSetFile(const SetFile &where)
{
    UniqueFd fd(open(where.path, O_RDWR | O_CREAT | O_EXCL | O_TRUNC | O_SYNC | O_CLOEXEC, where.newMode));
    if (fd && fchmod(fd.get(), where.newMode) == 0) return true;
    if (!fd && errno == EEXIST) return true;
    const int err = errno;
    BKP_LOG(where.module, "Failed to open file [%s], errno=[%d/%s]", where.path, err, strerror(err));
    return ZOLT_FAIL_QUIET(false, SLIB_E_OPEN);
}

int addSet(const SetFile &where, const char *name, SzHashOwner &hash)
{
    struct stat st;
    if (stat(where.path, &st) != 0) {
        const int err = errno;
        if (err != ENOENT) {
            BKP_LOG(where.module, "Failed to stat file [%s], errno=[%d/%s]", where.path, err, strerror(err));
            return ZOLT_FAIL_QUIET(-1, SLIB_E_STAT);
        }
        if (!createSetFile(where)) return -1;
    }
    const int added = ErrSLIBFileAddSection(where.path, name, hash.get(), kKeyFormat);
    if (added <= 0) {
        if (added == 0) SLIBErrorSet(SLIB_E_PARAM);  // a set of that name exists already
        BKP_LOG(where.module, "ErrSLIBFileAddSection() failed!! szFile=[%s], section=[%s], errno=[0x%04X]", where.path,
                name, SLIBErrorGet());
        return -1;
    }
    return 0;
}

template <typename Record>
int setOne(const SetFile &where, const char *oldName, const Record &record)
{
    if (!isWritable(record)) {
        BKP_LOG(where.module, "Bad backup set name or value, name=[%s]", record.szName ? record.szName : "(null)");
        return ZOLT_FAIL_QUIET(-1, SLIB_E_PARAM);
    }
    SzHashOwner hash(PshSLIBSzHashAlloc(1024));
    if (!hash) return ZOLT_FAIL_QUIET(-1, SLIB_E_NOMEM);

    if (oldName && !*oldName) oldName = nullptr;
    SetPresence presence;
    if (!findSections(where.path, oldName, record.szName, presence)) return -1;
    const bool stored = oldName && presence.oldFound;
    if (stored) {
        // Keys of the stored set that the record does not carry are kept.
        if (SLIBFileGetSection(where.path, oldName, hash.addr()) < 0) return -1;
        // Renaming onto another set's name would leave two sets of one name.
        if (strcmp(oldName, record.szName) != 0 && presence.newFound) {
            BKP_LOG(where.module, "Backup set [%s] exists already, cannot rename [%s]", record.szName, oldName);
            return ZOLT_FAIL_QUIET(-1, SLIB_E_PARAM);
        }
    }
    if (!putRecord(hash, record)) return -1;
    if (!stored) return addSet(where, record.szName, hash);
    if (ErrSLIBFileSetSection(where.path, oldName, record.szName, hash.get(), kKeyFormat) <= 0) {
        BKP_LOG(where.module,
                "ErrSLIBFileSetSection() failed!! szFile=[%s], old_section=[%s], new_section=[%s], errno=[0x%04X]",
                where.path, oldName, record.szName, SLIBErrorGet());
        return -1;
    }
    return 0;
}

// The network file holds the backup servers' passwords: it is created readable by its
// owner alone.
const SetFile kNetFile{"netbkp_conf_set_one", ZOLT_NETBKP_CONF, 0600};
// The local file is a settings file like any other: its owner writes it, others read it.
const SetFile kLocalFile{"localbkp_conf_set_one", ZOLT_LOCALBKP_CONF, 0644};

}  // namespace

}  // namespace zolt

extern "C" int ZOLTNetBkpConfSetOne(const char *szOldName, const ZOLTNETBKP *pRecord)
{
    if (!pRecord) return ZOLT_FAIL_QUIET(-1, SLIB_E_PARAM);
    return ZOLT_C_BOUNDARY(-1, [&] { return zolt::setOne(zolt::kNetFile, szOldName, *pRecord); });
}

extern "C" int ZOLTLocalBkpConfSetOne(const char *szOldName, const ZOLTLOCALBKP *pRecord)
{
    if (!pRecord) return ZOLT_FAIL_QUIET(-1, SLIB_E_PARAM);
    return ZOLT_C_BOUNDARY(-1, [&] { return zolt::setOne(zolt::kLocalFile, szOldName, *pRecord); });
}
