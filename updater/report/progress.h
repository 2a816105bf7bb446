/* What the administration front end polls while the updater runs: the progress file and
   the status message file. */
#ifndef UPDT_PROGRESS_H
#define UPDT_PROGRESS_H

#include <zolt/types.h>

#define UPDT_PROGRESS_FILE "/tmp/update.progress"
#define UPDT_MESSAGE_FILE "/tmp/update.message"
/* The one key of the status message file and its values. */
#define UPDT_MESSAGE_KEY "extramsg"
#define UPDT_MSG_SYSTEM_VOLUME \
    "System volume is insufficient to extract upgrade patch, please backup all files and restore to factory default."
#define UPDT_MSG_REBOOT_FIRST "To perform upgrade task, you have to REBOOT your Disk Stovern first."
#define UPDT_MSG_REBOOT_NOW "Please reboot the system and upgrade immediately."
/* The size of the system volume could not be read (RAID not running or unreadable, or
   the partition table unreadable); the update log names the cause. */
#define UPDT_MSG_SYSTEM_VOLUME_UNREADABLE \
    "The size of the system volume cannot be read. Please check the disks and try the update again."

/* Results of UPDTWriteLockedFile. */
#define UPDT_WLF_OK 0
#define UPDT_WLF_OPEN (-1)
#define UPDT_WLF_LOCK (-2)
#define UPDT_WLF_WRITE (-3)

ZOLT_BEGIN_DECLS

/* Rewrites the progress file with "letter:value:" and six blanks, from its start without
   truncating (a shorter line leaves the tail of a longer one), waiting for the lock.
   Returns what UPDTWriteLockedFile returns; callers may ignore it, a dropped line is no
   failure of the update. A progress file that UPDTWriteLockedFile refuses (a link, another
   user's file) is replaced by a new file of the updater holding the line (logged). */
int UPDTUpdateProgress(char letter, int value);

/* As UPDTUpdateProgress, but the line is never dropped: when the lock is not had within
   the retry window (a reader, or anyone who may open the file, holds it) or the write
   fails, a new file holding the line replaces the progress file (the holder keeps the old
   one). For the lines that must be seen: the run's first and its final line. */
int UPDTUpdateProgressForced(char letter, int value);

/* Writes text at the start of path (created when missing, never truncated) under an
   exclusive flock. Without fWait a held lock gives up at once; with it the lock is tried
   20 more times, 337 microseconds apart. Only a regular file of this user with one name is
   written: a link (never followed), a file of another user, a second name of a file, or
   anything else standing at path is refused like a file that cannot be opened. Returns 0,
   -1 (neither opened nor created, or refused), -2 (lock not obtained) or -3 (write
   failed); nothing is logged. */
int UPDTWriteLockedFile(const char *path, const char *text, int fWait);

/* Sets "extramsg" in the status message file to szMessage (line format "%s=\"%s\"\n").
   The updater's own file (regular, this user's, one name) is rewritten keeping its other
   keys; anything else there (a link, another user's file) is neither read nor followed
   but replaced by a new file holding only this key. Returns 1 on success, a negative
   value on failure (code of SLIBFileSetKeyValue). */
ZOLT_NODISCARD int UPDTStatusMessageSet(const char *szMessage);

ZOLT_END_DECLS

#endif
