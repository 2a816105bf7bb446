// The two flash layouts, the device lookup and the fixed partitions.
#include <stdio.h>
#include <string.h>
#include <strings.h>

#include "driver_message.h"
#include "fis_entry.h"
#include "patch_table.h"
#include "run_context.h"

// Rows are in processing order, and the resize shifts partitions in this order. Only the partition
// name and its package file are given here. planRow fills start, size, datalen, balance, nmoved
// and fneedupdate from the directory and the image.
const PATCHINFO gPatchInfoStandard[UPDT_STANDARD_PARTITIONS] = {
    {"RedBoot", "RedBoot.msys", 0, 0, 0, 0, 0, 0},
    {"zImage", "zImage", 0, 0, 0, 0, 0, 0},
    {"rd.gz", "rd.bin", 0, 0, 0, 0, 0, 0},
    {"AllLib.tgz", "AllLib.tgz", 0, 0, 0, 0, 0, 0},
    {"vendor", "vendor", 0, 0, 0, 0, 0, 0},
    {"zoltcfg", "zoltcfg", 0, 0, 0, 0, 0, 0},
    {"RedBoot Config", "RedBoot Config", 0, 0, 0, 0, 0, 0},
    {"FIS Directory", "FIS Directory", 0, 0, 0, 0, 0, 0},
};

// This layout has no "AllLib.tgz" or "zoltcfg" row, so it has six rows where the standard layout
// has eight.
const PATCHINFO gPatchInfoJunior[UPDT_JUNIOR_PARTITIONS] = {
    {"RedBoot", "RedBoot.msys", 0, 0, 0, 0, 0, 0},
    {"zImage", "zImage", 0, 0, 0, 0, 0, 0},
    {"rd.gz", "rd.bin", 0, 0, 0, 0, 0, 0},
    {"vendor", "vendor", 0, 0, 0, 0, 0, 0},
    {"RedBoot Config", "RedBoot Config", 0, 0, 0, 0, 0, 0},
    {"FIS Directory", "FIS Directory", 0, 0, 0, 0, 0, 0},
};

// Row k reaches /dev/mtdk. The closing empty row is what stops the lookup loop in
// SzUPDTGetDeviceByName.
const UPDTDEVICE gDeviceStandard[UPDT_STANDARD_PARTITIONS + 1] = {
    {"RedBoot", "/dev/mtd0"},        {"zImage", "/dev/mtd1"},  {"rd.gz", "/dev/mtd2"},
    {"AllLib.tgz", "/dev/mtd3"},     {"vendor", "/dev/mtd4"},  {"zoltcfg", "/dev/mtd5"},
    {"RedBoot Config", "/dev/mtd6"}, {"FIS Directory", "/dev/mtd7"}, {"", ""},
};

// With two partitions absent, the device numbers shift down: "vendor" is /dev/mtd3 here and "FIS
// Directory" is /dev/mtd5.
const UPDTDEVICE gDeviceJunior[UPDT_JUNIOR_PARTITIONS + 1] = {
    {"RedBoot", "/dev/mtd0"}, {"zImage", "/dev/mtd1"},         {"rd.gz", "/dev/mtd2"},
    {"vendor", "/dev/mtd3"},  {"RedBoot Config", "/dev/mtd4"}, {"FIS Directory", "/dev/mtd5"},
    {"", ""},
};


extern "C" void UPDTSelectLayout(int fJunior)
{
    updt::RunContext &ctx = updt::currentRun();
    // Zeroing first means that, after a switch to the junior layout, the rows past its six hold
    // zeros rather than rows from an earlier standard selection.
    memset(ctx.gPatchInfo, 0, sizeof ctx.gPatchInfo);
    memset(ctx.gDevice, 0, sizeof ctx.gDevice);
    if (fJunior) {
        memcpy(ctx.gPatchInfo, gPatchInfoJunior, sizeof gPatchInfoJunior);
        memcpy(ctx.gDevice, gDeviceJunior, sizeof gDeviceJunior);
        ctx.gnPartition = UPDT_JUNIOR_PARTITIONS;
        ctx.gfJunior = 1;
        // This is the same device as the junior "FIS Directory" row; directory entries are
        // rewritten through this path.
        snprintf(ctx.gszDevMtdPartition, sizeof ctx.gszDevMtdPartition, "%s", "/dev/mtd5");
        UPDT_NOTE("This is junior, gszDevMtdPartition=[%s]", ctx.gszDevMtdPartition);
    } else {
        memcpy(ctx.gPatchInfo, gPatchInfoStandard, sizeof gPatchInfoStandard);
        memcpy(ctx.gDevice, gDeviceStandard, sizeof gDeviceStandard);
        ctx.gnPartition = UPDT_STANDARD_PARTITIONS;
        ctx.gfJunior = 0;
        snprintf(ctx.gszDevMtdPartition, sizeof ctx.gszDevMtdPartition, "%s", "/dev/mtd7");
        UPDT_NOTE("This is not junior, gszDevMtdPartition=[%s]", ctx.gszDevMtdPartition);
    }
}

extern "C" const char *SzUPDTGetDeviceByName(const char *szPart)
{
    updt::RunContext &ctx = updt::currentRun();
    if (!szPart) return UPDT_FAIL(nullptr, SLIB_E_PARAM, "parameter error");
    // The returned pointer points into ctx.gDevice, so it stays valid only until the next
    // UPDTSelectLayout overwrites that table.
    for (const UPDTDEVICE *row = ctx.gDevice; row->part[0]; ++row) {
        if (strcasecmp(row->part, szPart) == 0) return row->dev;
    }
    return UPDT_FAIL(nullptr, SLIB_E_NOTFOUND, "unknown partition name [%s]", szPart);
}

extern "C" int GetIdxByName(const char *szPart, const ZOLTFISENTRY *pDir, int n)
{
    if (!szPart || !pDir) return UPDT_FAIL(-1, SLIB_E_PARAM, "parameter error");
    for (int i = 0; i < n; ++i) {
        std::string_view name = updt::FisEntry(pDir, i).name();
        // A directory name is a string_view with no terminator, so the lengths are compared first.
        // Because of that, "zImage" does not match an entry named "zImage2", even though
        // strncasecmp over six characters would match.
        if (name.size() == strlen(szPart) && strncasecmp(name.data(), szPart, name.size()) == 0) return i;
    }
    return UPDT_FAIL(-1, SLIB_E_NOTFOUND, "unknown partition name [%s]", szPart);
}

extern "C" int UPDTIsFixedPartition(const char *szPart)
{
    // The resize never shifts these rows and never picks them as donors. "zoltcfg" occurs only in
    // the standard layout.
    static const char *const kFixed[] = {"zoltcfg", "vendor", "RedBoot Config", "FIS Directory"};
    if (!szPart) return 0;
    for (const char *fixed : kFixed) {
        if (strcasecmp(szPart, fixed) == 0) return 1;
    }
    return 0;
}
