// The resize of the patch plan: erase blocks move from the partitions with most room to
// the ones that are short, and the movable partitions behind a changed one shift.
#include "driver_message.h"
#include "patch_plan.h"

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
    int64_t shift = 0;
    for (int i = 0; i < n; ++i) {
        PATCHINFO &row = table[i];
        if (UPDTIsFixedPartition(row.part) || (shift == 0 && row.nmoved == 0)) continue;
        row.start += static_cast<uint32_t>(shift * gEraseBlockSize);
        shift += row.nmoved;
        row.size += static_cast<uint32_t>(static_cast<int64_t>(row.nmoved) * gEraseBlockSize);
        row.fneedupdate = 1;
    }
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
    if (!pTable || n <= 0) return UPDT_FAIL(-1, SLIB_E_PARAM, "parameter error");
    for (int i = 0; i < n; ++i) {
        while (pTable[i].balance < 0) {
            PATCHINFO &donor = pTable[chooseDonor(pTable, n, i)];
            if (donor.balance <= 0) return UPDT_FAIL(-1, SLIB_E_NOSPACE, "negative balance");
            --donor.balance;
            --donor.nmoved;
            ++pTable[i].balance;
            ++pTable[i].nmoved;
        }
    }
    relayout(pTable, n);
    return 0;
}
