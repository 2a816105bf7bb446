// Durable appends to a plain text log, and durable emptying of a file.
#include <stdio.h>
#include <string.h>
#include <unistd.h>

#include <zolt/error.h>

#include "common/error_site.h"
#include "common/unique_fd.h"

// Appends text plus a line end and syncs it to disk; -1 with the error code set on any failure.
extern "C" int SLIBErrorLogSet(const char *path, const char *text)
{
    if (!path || !text) {
        ZOLT_SET_ERR(SLIB_E_PARAM);
        return -1;
    }
    zolt::UniqueFile file(fopen(path, "a+"));
    if (!file) {
        ZOLT_SET_ERR(SLIB_E_OPEN);
        return -1;
    }
    size_t len = strlen(text);
    if (fwrite(text, 1, len, file.get()) != len || fputc('\n', file.get()) == EOF ||
        fflush(file.get()) != 0 || fsync(fileno(file.get())) != 0) {
        ZOLT_SET_ERR(SLIB_E_WRITE);
        return -1;
    }
    // release hands the stream to fclose, so a failed close is reported and the owner does not
    // close it again.
    if (fclose(file.release()) != 0) {
        ZOLT_SET_ERR(SLIB_E_WRITE);
        return -1;
    }
    return 0;
}

extern "C" int SLIBFileTruncate(const char *path)
{
    // A null path or an unopenable file returns 0, as on success; opening with "w" empties the
    // file.
    if (!path) return 0;
    FILE *file = fopen(path, "w");
    if (!file) return 0;
    fflush(file);
    fsync(fileno(file));
    return fclose(file) == 0 ? 0 : -1;
}
