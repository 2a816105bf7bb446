// The update log: dated lines appended durably, emptied when it has grown too large.
#include "update_log.h"

#include <stdio.h>
#include <string.h>
#include <sys/stat.h>
#include <time.h>

#include <zolt/error.h>

#include "common/unique_fd.h"

extern "C" void UPDTLogWrite(const char *szMessage)
{
    if (!szMessage) return;
    size_t cbLine = strlen(szMessage) + 24;
    zolt::UniqueMalloc<char> line(static_cast<char *>(malloc(cbLine)));
    if (!line) return;
    // A time that cannot be converted stays empty and the line begins with the tab.
    char stamp[64] = {};
    time_t now = time(nullptr);
    struct tm local;
    if (localtime_r(&now, &local)) strftime(stamp, sizeof stamp, "%Y/%m/%d %H:%M:%S", &local);
    snprintf(line.get(), cbLine, "%s\t%s", stamp, szMessage);
    (void)SLIBErrorLogSet(UPDT_LOG_FILE, line.get());
}

extern "C" void UPDTLogSizeCheck(void)
{
    struct stat st;
    if (stat(UPDT_LOG_FILE, &st) != 0) return;
    if (static_cast<unsigned long long>(st.st_size) > UPDT_LOG_SIZE_LIMIT) (void)SLIBFileTruncate(UPDT_LOG_FILE);
}
