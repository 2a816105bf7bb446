/*
 * Keeps one process-wide pointer to the installed run context; currentRun aborts when none is
 * installed.
 */
#include "run_context.h"

#include <stdio.h>
#include <stdlib.h>

namespace updt {

namespace {

RunContext *g_current = nullptr;

}  // namespace

RunContext &currentRun()
{
    if (!g_current) {
        fprintf(stderr, "updater: a driver function was called outside an update run\n");
        abort();
    }
    return *g_current;
}

// Saving the old pointer lets scopes nest; the destructor puts it back.
RunScope::RunScope(RunContext &context) : previous_(g_current) { g_current = &context; }

RunScope::~RunScope() { g_current = previous_; }

}  // namespace updt
