// The process-wide error state: last code, the site that set it and a call stack snapshot.
#include <execinfo.h>
#include <stdio.h>
#include <stdlib.h>
#include <syslog.h>

#include <zolt/error.h>

#include "error/stack_capture.h"

namespace {

struct ErrorState {
    int code = 0;
    const char *file = nullptr;
    int line = 0;
    void *frames[SLIB_ERROR_MAX_FRAMES] = {};
    int frameCount = 0;
    // The frames as symbol strings: one heap block from backtrace_symbols, made on the
    // first request after a set. Most failures are never dumped ("not found" is an
    // ordinary outcome), so a set only captures the return addresses.
    char **frameSymbols = nullptr;
    bool symbolised = false;

    ~ErrorState() { releaseSymbols(); }

    void releaseSymbols()
    {
        free(frameSymbols);
        frameSymbols = nullptr;
        symbolised = false;
    }

    void set(int newCode, const char *newFile, int newLine)
    {
        code = newCode;
        file = newFile;
        line = newLine;
        releaseSymbols();
        frameCount = zolt::stackCapture()(frames, SLIB_ERROR_MAX_FRAMES);
        if (frameCount < 0) frameCount = 0;
    }

    char **symbols()
    {
        if (!symbolised && frameCount > 0) frameSymbols = backtrace_symbols(frames, frameCount);
        symbolised = true;
        return frameSymbols;
    }
};

// Static storage: destroyed at exit, which frees the last symbol block.
ErrorState g_error;

}  // namespace

extern "C" {

void SLIBErrorSetAt(int iCode, const char *szFile, int iLine) { g_error.set(iCode, szFile, iLine); }

void SLIBErrorSet(int iCode) { g_error.set(iCode, nullptr, 0); }

int SLIBErrorGet(void) { return g_error.code; }

const char *SLIBErrorFileGet(void) { return g_error.file; }

int SLIBErrorLineGet(void) { return g_error.line; }

int SLIBErrorFrameCountGet(void) { return g_error.frameCount; }

char **SLIBErrorFrameSymbolsGet(void) { return g_error.symbols(); }

void SLIBErrorStackPrint(void)
{
    char **symbols = g_error.symbols();
    if (!symbols) return;
    for (int i = 0; i < g_error.frameCount; ++i) printf("%s\n", symbols[i]);
    fflush(stdout);
}

void SLIBErrorStackDump(void)
{
    char **symbols = g_error.symbols();
    if (!symbols) return;
    if (FILE *console = fopen("/dev/console", "we")) {
        for (int i = 0; i < g_error.frameCount; ++i) fprintf(console, "%s\n", symbols[i]);
        fclose(console);
    }
    for (int i = 0; i < g_error.frameCount; ++i) syslog(LOG_ERR, "%s\n", symbols[i]);
}

}  // extern "C"
