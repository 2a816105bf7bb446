// Reading the backup set files into records, and releasing the records.
#include <errno.h>
#include <stdlib.h>
#include <string.h>

#include <memory>
#include <string>
#include <string_view>
#include <utility>

#include <zolt/backup_conf.h>
#include <zolt/error.h>
#include <zolt/str.h>
#include <zolt/sz_hash.h>
#include <zolt/sz_list.h>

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

// Module name in the messages of getAll and RecordList.
const char *const kGetAll = "backup_conf_get_all";

// A null text becomes an empty copy, so every text field of a built record is non-null; failure
// throws std::bad_alloc.
char *copyText(const char *text)
{
    char *copy = strdup(text ? text : "");
    if (!copy) throw std::bad_alloc();
    return copy;
}

// Frees each text field the table lists, then the name, then the record; null fields of a partly
// built record are fine for free.
template <typename Record, size_t NT>
void freeTexts(Record *record, const bkp::TextField<Record> (&texts)[NT])
{
    for (const auto &field : texts) free(record->*field.member);
    free(record->szName);
    free(record);
}

void freeRecord(ZOLTNETBKP *record) { freeTexts(record, bkp::kNetText); }
void freeRecord(ZOLTLOCALBKP *record) { freeTexts(record, bkp::kLocalText); }

// Deleter that lets a unique_ptr free a partly built record field by field.
template <typename Record>
struct RecordFree {
    void operator()(Record *record) const { freeRecord(record); }
};

// A record of the set name with every text and integer field filled from the hash.
template <typename Record, size_t NT, size_t NI>
std::unique_ptr<Record, RecordFree<Record>> buildRecord(const char *name, const SLIBSzHash *hash,
                                                        const bkp::TextField<Record> (&texts)[NT],
                                                        const bkp::IntField<Record> (&ints)[NI])
{
    // calloc zeroes every field, so texts not yet copied are null when a later copyText throws.
    std::unique_ptr<Record, RecordFree<Record>> record(static_cast<Record *>(calloc(1, sizeof(Record))));
    if (!record) throw std::bad_alloc();
    record->szName = copyText(name);
    for (const auto &field : texts) record.get()->*field.member = copyText(SzSLIBSzHashGetValue(hash, field.key));
    for (const auto &field : ints) {
        const char *value = SzSLIBSzHashGetValue(hash, field.key);
        // atoi takes "12abc" as 12 and "x" as 0; an absent key takes the table default, e.g. -1
        // for last_bkp_status.
        record.get()->*field.member = value ? atoi(value) : field.absent;
    }
    return record;
}

// Index in kDestTypes, e.g. "usb" gives 1; absent or unknown text gives -1.
int destTypeOf(const char *text)
{
    if (!text) return -1;
    for (int i = 0; i < static_cast<int>(std::size(bkp::kDestTypes)); ++i) {
        if (strcmp(text, bkp::kDestTypes[i]) == 0) return i;
    }
    return -1;
}

// An empty name is refused like a null one.
bool missingAllocArguments(const char *name, const SLIBSzHash *hash) { return !name || !*name || !hash; }

// The set name of a header line: the text after its first "[" up to its last "]"; empty
// when there is none, or when it is longer than a set name may be (it could not be
// written back under the same name).
std::string headerName(std::string_view line)
{
    // "[a]b]" gives "a]b" since the last "]" closes it; "]x[" gives empty because close comes
    // before open.
    const size_t open = line.find('[');
    const size_t close = line.rfind(']');
    if (open == std::string_view::npos || close == std::string_view::npos || close <= open) return {};
    std::string_view name = line.substr(open + 1, close - open - 1);
    if (name.size() > ZOLT_BKPSET_NAME_MAX) return {};
    return std::string(name);
}

// Any type but NETBKP builds a local record; getAll has already narrowed the type to the two.
void *allocRecord(int type, const std::string &name, const SLIBSzHash *hash)
{
    if (type == BACKUP_TYPE_NETBKP) return ZOLTNetBkpConfAlloc(name.c_str(), hash);
    return ZOLTLocalBkpConfAlloc(name.c_str(), hash);
}

// The records of one set file, freed unless released.
class RecordList {
public:
    // Capacity is the counted headers; calloc leaves unused slots null.
    RecordList(int type, int capacity)
        : type_(type), capacity_(capacity), slots_(static_cast<void **>(calloc(static_cast<size_t>(capacity), sizeof(void *))))
    {
        if (!slots_) throw std::bad_alloc();
    }
    // With records, ZOLTBackupConfFreeAll frees them and the array; without, only the array.
    ~RecordList()
    {
        if (count_ > 0) ZOLTBackupConfFreeAll(slots_, count_, type_);
        else free(slots_);
    }
    RecordList(const RecordList &) = delete;
    RecordList &operator=(const RecordList &) = delete;

    // Builds the record of a completed set into the next slot; false (logged) on failure.
    bool complete(const std::string &name, const SLIBSzHash *hash)
    {
        // An empty name means no set is being read (before the first header or after a skipped
        // one), so nothing is built.
        if (name.empty()) return true;
        // Guards against more headers than were counted, e.g. a file grown between counting and
        // reading.
        if (count_ >= capacity_) {
            BKP_LOG(kGetAll, "iCount [%d] >= cBkpset [%d].", count_, capacity_);
            return ZOLT_FAIL_QUIET(false, SLIB_E_READ);
        }
        void *record = allocRecord(type_, name, hash);
        if (!record) {
            BKP_LOG(kGetAll, "%s() failed!! szCurSetName=[%s], idx=[%d], errno=[0x%04X]",
                    type_ == BACKUP_TYPE_NETBKP ? "ZOLTNetBkpConfAlloc" : "ZOLTLocalBkpConfAlloc", name.c_str(),
                    count_, SLIBErrorGet());
            return false;
        }
        // The slot owns the record from here on.
        slots_[count_++] = record;
        return true;
    }
    int count() const { return count_; }
    // Zeroing count_ makes the destructor free only the now null array, which does nothing.
    void **release()
    {
        count_ = 0;
        return std::exchange(slots_, nullptr);
    }

private:
    int type_;
    int capacity_;
    void **slots_;
    int count_ = 0;
};

// Stores the key and value of an entry line of the current set; false on a failure that
// ends the reading (a line that is no entry is logged and skipped).
bool takeEntry(const char *line, SzListOwner &pair, SzHashOwner &hash)
{
    // Clears the previous line's key and value before splitting this one.
    SLIBSzListClear(pair.get());
    // A line that does not split into a pair is logged and skipped; only running out of memory
    // ends the reading, by throwing.
    if (SLIBStrSepPair(line, pair.addr()) != 0) {
        if (SLIBErrorGet() == SLIB_E_NOMEM) throw std::bad_alloc();
        BKP_LOG(kGetAll, "SLIBStrSepPair [%s] failed!! errno=[0x%04X]", line, SLIBErrorGet());
        return true;
    }
    // Items 0 and 1 of the split are the key and the value.
    if (SLIBSzHashSetValue(hash.addr(), SzSLIBSzListGet(pair.get(), 0), SzSLIBSzListGet(pair.get(), 1)) < 0) {
        BKP_LOG(kGetAll, "SLIBSzHashSetValue() failed. errno=[0x%04X]", SLIBErrorGet());
        return false;
    }
    return true;
}

// Returns the record count with *pppList set, 0 with it null when there are none, -1 on failure
// with built records freed by RecordList.
int getAll(void ***pppList, int type)
{
    // Any type but NETBKP reads the local file.
    type = type == BACKUP_TYPE_NETBKP ? BACKUP_TYPE_NETBKP : BACKUP_TYPE_LOCALBKP;
    const char *path = type == BACKUP_TYPE_NETBKP ? ZOLT_NETBKP_CONF : ZOLT_LOCALBKP_CONF;
    const int sections = ZOLTBackupConfSectionCount(path);
    if (sections < 0) {
        BKP_LOG(kGetAll, "ZOLTBackupConfSectionCount() failed!! errno=[0x%04X]", SLIBErrorGet());
        return -1;
    }
    // No headers, or no file at all, gives 0 without opening anything.
    if (sections == 0) return 0;

    RecordList records(type, sections);
    SzListOwner pair(PslSLIBSzListAlloc(512));
    SzHashOwner hash(PshSLIBSzHashAlloc(1024));
    if (!pair || !hash) {
        BKP_LOG(kGetAll, "out of memory!!");
        return ZOLT_FAIL_QUIET(-1, SLIB_E_NOMEM);
    }
    UniqueFile file(fopen(path, "re"));
    if (!file) return ZOLT_FAIL_QUIET(-1, SLIB_E_OPEN);

    LineReader reader(file.get());
    std::string name;  // of the set being read; empty while keys are ignored
    while (reader.next()) {
        std::string_view line = reader.line();
        // Strips the line end so header and pair parsing never see it.
        if (!line.empty() && line.back() == '\n') line.remove_suffix(1);
        if (isSectionHeader(line)) {
            // A header ends the previous set, so its record is built before the hash is cleared.
            if (!records.complete(name, hash.get())) return -1;
            name = headerName(line);
            if (name.empty()) {
                BKP_LOG(kGetAll, "Failed to parse section name[%.*s], errno=[0x%04X]", static_cast<int>(line.size()),
                        line.data(), SLIBErrorGet());
            }
            // Cleared even after a skipped header, so no keys carry over into the next set.
            SLIBSzHashClear(hash.get());
            continue;
        }
        // Keys before the first header or under a skipped header, and blank lines, are ignored.
        if (name.empty() || line.find_first_not_of(" \t\r\n") == std::string_view::npos) continue;
        if (!takeEntry(std::string(line).c_str(), pair, hash)) return -1;
    }
    if (reader.failed()) return ZOLT_FAIL_QUIET(-1, SLIB_E_READ);
    // The last set has no header after it, so its record is built here.
    if (!records.complete(name, hash.get())) return -1;
    const int count = records.count();
    void **list = records.release();
    // When every header was skipped the count is 0, and the empty array is freed rather than
    // returned.
    if (count == 0) {
        free(list);
        list = nullptr;
    }
    *pppList = list;
    return count;
}

}  // namespace

}  // namespace zolt

using namespace zolt;

// Counts header lines; a missing file counts 0, any other open failure gives -1.
extern "C" int ZOLTBackupConfSectionCount(const char *szFile)
{
    if (!szFile) return ZOLT_FAIL_QUIET(-1, SLIB_E_PARAM);
    return ZOLT_C_BOUNDARY(-1, [&] {
        UniqueFile file(fopen(szFile, "re"));
        if (!file) return errno == ENOENT ? 0 : ZOLT_FAIL_QUIET(-1, SLIB_E_OPEN);
        LineReader reader(file.get());
        int count = 0;
        while (reader.next()) {
            if (isSectionHeader(reader.line())) ++count;
        }
        return reader.failed() ? ZOLT_FAIL_QUIET(-1, SLIB_E_READ) : count;
    });
}

// *pppList is nulled first, so every failure leaves it null.
extern "C" int ZOLTBackupConfGetAll(void ***pppList, int iType)
{
    if (!pppList) return ZOLT_FAIL_QUIET(-1, SLIB_E_PARAM);
    *pppList = nullptr;
    return ZOLT_C_BOUNDARY(-1, [&] { return getAll(pppList, iType); });
}

extern "C" PZOLTNETBKP ZOLTNetBkpConfAlloc(const char *szName, const SLIBSzHash *pHash)
{
    if (missingAllocArguments(szName, pHash)) return ZOLT_FAIL_QUIET(nullptr, SLIB_E_PARAM);
    return ZOLT_C_BOUNDARY(static_cast<PZOLTNETBKP>(nullptr), [&] {
        // The record's text fields are always non-null copies, empty for absent keys.
        return buildRecord(szName, pHash, bkp::kNetText, bkp::kNetInt).release();
    });
}

extern "C" PZOLTLOCALBKP ZOLTLocalBkpConfAlloc(const char *szName, const SLIBSzHash *pHash)
{
    if (missingAllocArguments(szName, pHash)) return ZOLT_FAIL_QUIET(nullptr, SLIB_E_PARAM);
    return ZOLT_C_BOUNDARY(static_cast<PZOLTLOCALBKP>(nullptr), [&] {
        auto record = buildRecord(szName, pHash, bkp::kLocalText, bkp::kLocalInt);
        // dest_type is in neither field table, so it is turned into its index here.
        record->iDestType = destTypeOf(SzSLIBSzHashGetValue(pHash, bkp::kDestTypeKey));
        return record.release();
    });
}

// Frees each non-null record by type, then the array; with an unknown type nothing is freed, the
// array included.
extern "C" void ZOLTBackupConfFreeAll(void **ppList, int nList, int iType)
{
    if (!ppList || nList < 1) return;
    if (iType != BACKUP_TYPE_NETBKP && iType != BACKUP_TYPE_LOCALBKP) {
        BKP_LOG("backup_conf_free_all", "Failed to free backup conf struct due to bad backup type [%d]!", iType);
        return;
    }
    for (int i = 0; i < nList; ++i) {
        if (!ppList[i]) continue;
        if (iType == BACKUP_TYPE_NETBKP) freeRecord(static_cast<ZOLTNETBKP *>(ppList[i]));
        else freeRecord(static_cast<ZOLTLOCALBKP *>(ppList[i]));
    }
    free(ppList);
}
