// The migration table: every migration of the run, with the flag that selects it, the
// firmware builds that set the flag, the point of the run where it runs, whether its
// failure fails the update, and the function that does it. The analysis sets the flags
// from the table (UPDTSetMigrationFlags); each stage walks its rows in table order.
#pragma once

#include <span>

#include "migration_flags.h"
#include "results.h"
#include "run_context.h"

namespace updt {

enum class MigrationStage {
    BeforeFlash,    // after the analysis, before the flash is read (a failure ends the run)
    AfterFlash,     // first in the configuration stage, once the flash is written
    Database,       // with the database service started, by UpdatePgsqlDatabases
    Configuration,  // the steps of UPDTUpdateConfig
};

// A flag the analysis sets from the device's model or files, not from a build threshold.
inline constexpr int kSetByAnalysis = -1;

struct Migration {
    const char *name;
    // The flag that selects the migration; null: it runs on every device.
    int MigrationFlags::*flag;
    // The flag is set for installed builds up to this one (kSetByAnalysis: see above).
    int maxBuild;
    // When given, the value the flag gets for a build instead (0 leaves it off): the
    // photo upgrade's two bits, bond0's check of the interfaces.
    int (*flagValue)(int build);
    MigrationStage stage;
    // What a failure does: kResultOk, nothing but its log line; otherwise the run's result
    // (a configuration step's failure makes UPDTUpdateConfig return -1, the run then ends
    // with kResultConfig).
    Result failure;
    // Does the migration; false when it failed. Null for the database rows, which
    // UpdatePgsqlDatabases does together.
    bool (*run)(RunContext &ctx);
};

std::span<const Migration> migrationTable();

// Runs the rows of stage (BeforeFlash or AfterFlash, the latter followed by the database
// rows) whose flags are set; kResultOk, or the failure of the first fatal row that failed
// (the rows after it do not run).
Result runMigrations(RunContext &ctx, MigrationStage stage);

}  // namespace updt
