// The resize of the patch plan: erase blocks move from the partitions with most room to
// the ones that are short, and the movable partitions behind a changed one shift.
#include <string.h>

#include "driver_message.h"
#include "patch_plan.h"
#include "run_context.h"

namespace {

// The row that gives the next block to row short_: the first row with the greatest
// balance, starting from row 0 and passing over short_ and the fixed partitions.
int chooseDonor(const PATCHINFO *table, int n, int short_)
{
    int donor = 0;
    for (int j = 1; j < n; ++j) {
        if (j == short_ || UPDTIsFixedPartition(table[j].part)) continue;
        if (table[j].balance > table[donor].balance) donor = j;
    }
    return donor;
}

void relayout(PATCHINFO *table, int n)
{
    updt::RunContext &ctx = updt::currentRun();
    int64_t shift = 0;
    for (int i = 0; i < n; ++i) {
        PATCHINFO &row = table[i];
        if (UPDTIsFixedPartition(row.part) || (shift == 0 && row.nmoved == 0)) continue;
        row.start += static_cast<uint32_t>(shift * ctx.gEraseBlockSize);
        shift += row.nmoved;
        row.size += static_cast<uint32_t>(static_cast<int64_t>(row.nmoved) * ctx.gEraseBlockSize);
        row.fneedupdate = 1;
    }
}

// The first pair of rows whose flash ranges overlap (or a row that runs past the end of
// the address space); false when the layout is sound.
bool findOverlap(const PATCHINFO *table, int n, int *first, int *second)
{
    for (int i = 0; i < n; ++i) {
        const uint64_t startI = table[i].start, endI = startI + table[i].size;
        if (endI > 0x100000000ull) {
            *first = *second = i;
            return true;
        }
        for (int j = i + 1; j < n; ++j) {
            const uint64_t startJ = table[j].start, endJ = startJ + table[j].size;
            if (startI < endJ && startJ < endI && table[i].size && table[j].size) {
                *first = i;
                *second = j;
                return true;
            }
        }
    }
    return false;
}

}  // namespace

extern "C" int UPDTIsResizeNeeded(const PATCHINFO *pTable, int n)
{
    if (!pTable) return 0;
    for (int i = 0; i < n; ++i) {
        if (pTable[i].balance < 0) return 1;
    }
    return 0;
}

extern "C" int ErrUPDTAdjustPartitionSize(PATCHINFO *pTable, int n)
{
    if (!pTable || n <= 0 || n > UPDT_MAX_PARTITIONS) return UPDT_FAIL(-1, SLIB_E_PARAM, "parameter error");
    // Worked out on a copy: a resize that cannot be done leaves the plan as it was.
    PATCHINFO table[UPDT_MAX_PARTITIONS];
    memcpy(table, pTable, sizeof(PATCHINFO) * static_cast<size_t>(n));
    for (int i = 0; i < n; ++i) {
        while (table[i].balance < 0) {
            PATCHINFO &donor = table[chooseDonor(table, n, i)];
            if (donor.balance <= 0) return UPDT_FAIL(-1, SLIB_E_NOSPACE, "negative balance");
            --donor.balance;
            --donor.nmoved;
            ++table[i].balance;
            ++table[i].nmoved;
        }
    }
    relayout(table, n);
    // The shift follows table order; where that is not the order on flash (the junior
    // layout), a moved partition would land on its neighbour and erase it.
    int first, second;
    if (findOverlap(table, n, &first, &second))
        return UPDT_FAIL(-1, SLIB_E_NOSPACE, "partition [%s] would overlap [%s] after the resize", table[first].part,
                         table[second].part);
    memcpy(pTable, table, sizeof(PATCHINFO) * static_cast<size_t>(n));
    return 0;
}
