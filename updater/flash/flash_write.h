/* The flash stage: save every partition, erase, write and compare each planned one, and
   write the saved partitions back when the run fails later. */
#ifndef UPDT_FLASH_WRITE_H
#define UPDT_FLASH_WRITE_H

#include <stdint.h>

#include <zolt/mtd.h>
#include <zolt/types.h>

/* Inside the package directory: one file "mtd_" + entry name per partition. */
#define UPDT_BACKUP_DIR "b@ckup"
#define UPDT_BACKUP_PREFIX "mtd_"
/* Attempts of the erase, write and compare cycle of one partition. */
#define UPDT_WRITE_ATTEMPTS 3
#define UPDT_COPY_BUFFER_SIZE 16384
#define UPDT_VERIFY_BUFFER_SIZE 8192

ZOLT_BEGIN_DECLS

/* Progress of the write stage: the run context's gcbPlanned (set by UPDTDoPatch: every
   planned byte twice, written and compared) and gcbDone (advanced by UPDTCopyFile and
   UPDTVerifyFile). */

/* Saves the device of each of the n directory entries into
   "<package directory>/b@ckup/mtd_<name>" (synced, then compared with the device),
   recreating the directory first; progress
   ('P', 30 + 5 * i) after entry i. Returns 0, or -1 (logged) for missing arguments, an
   entry the device table does not know, or a failed copy. */
ZOLT_NODISCARD int UPDTBackupOldPartition(const ZOLTFISENTRY *pDir, int n);

/* Writes every row of gPatchInfo marked for writing: resizes the plan first when a row is
   short, gives the device its planned place and size, then erases, writes and compares it
   (three attempts) and updates its entry in the boot loader's directory on
   gszDevMtdPartition. Progress ('P', 60..100). pDir and n must be given (n > 0); the
   rows come from gPatchInfo. Returns 0, or -1 (logged) at the first failure; written
   partitions stay unlocked. */
ZOLT_NODISCARD int UPDTDoPatch(const ZOLTFISENTRY *pDir, int n);

/* Copies szSrc to the start of the device szDst in chunks of cbBuffer bytes, advancing
   gcbDone and the progress. A source shorter than cbSize is logged and still succeeds.
   Returns 0, or -1 for a missing path, a cbSize or cbBuffer of 0 (not logged), or a
   failed open, read or write (logged). */
ZOLT_NODISCARD int UPDTCopyFile(const char *szSrc, const char *szDst, uint64_t cbSize, int cbBuffer);

/* Compares szImage with the start of szDev in chunks of cbBuffer bytes, advancing gcbDone
   and the progress; bytes of the device beyond the image are not compared. Returns 0, or
   -1 as UPDTCopyFile and for a difference (logged with the offset of its chunk). */
ZOLT_NODISCARD int UPDTVerifyFile(const char *szImage, const char *szDev, uint64_t cbSize, int cbBuffer);

/* Writes the saved partitions back for every row marked for writing: gives the device its
   place and size from directory entry (as read at the start of the run), erases and
   writes back the erase blocks that differ from "b@ckup/mtd_<name>", compares it whole
   with that copy and restores its directory entry. Returns 0, or -1
   (logged) at the first failure; rows before it stay restored. */
ZOLT_NODISCARD int UPDTRollBack(const ZOLTFISENTRY *pDir, int n);

/* Rewrites the boot loader's directory partition (gszDevMtdPartition) with the six-entry
   directory of the early devices that shipped a damaged one, and locks it again. Returns
   0 when all 1536 bytes were written, else -1 (logged; codes 0x0900 open, 0x0A00 write). */
ZOLT_NODISCARD int RecoverFISDirTable_T40VPlus_V284(void);

ZOLT_END_DECLS

#endif
