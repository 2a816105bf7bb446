// Durable appends to a plain text log, and durable emptying of a file.
#include <stdio.h>
#include <string.h>
#include <unistd.h>

#include <zolt/error.h>

#include "common/fail.h"
#include "common/unique_fd.h"

extern "C" int SLIBErrorLogSet(const char *szPath, const char *szText)
{
    if (!szPath || !szText) return ZOLT_FAIL(-1, SLIB_E_PARAM, "bad parameters");
    // "a" appends and creates the file when absent; "e" sets close-on-exec.
    zolt::UniqueFile file(fopen(szPath, "a+e"));
    if (!file) return ZOLT_FAIL_ERRNO(-1, SLIB_E_OPEN, "open(%s)", szPath);
    size_t len = strlen(szText);
    // fflush and then fsync, so success means the line reached storage, not just the stream
    // buffer.
    if (fwrite(szText, 1, len, file.get()) != len || fputc('\n', file.get()) == EOF ||
        fflush(file.get()) != 0 || fsync(fileno(file.get())) != 0) {
        return ZOLT_FAIL_ERRNO(-1, SLIB_E_WRITE, "write(%s)", szPath);
    }
    // Released before closing, so the close happens once and its error is reported.
    if (fclose(file.release()) != 0) return ZOLT_FAIL_ERRNO(-1, SLIB_E_WRITE, "close(%s)", szPath);
    return 0;
}

extern "C" int SLIBFileTruncate(const char *szPath)
{
    if (!szPath) return 0;
    // "w" empties the file or creates it, and the fsync below makes the emptying durable; a null
    // path or a failed open returns 0.
    FILE *file = fopen(szPath, "we");
    if (!file) return 0;
    fflush(file);
    fsync(fileno(file));
    return fclose(file) == 0 ? 0 : -1;
}
