// The database step after the flash stage: schema changes of the photo database, the old
// media server database dropped, dumps of the databases for the new server, re-index.
#include <stdlib.h>

#include <string>

#include "common/c_boundary.h"
#include "common/log.h"
#include "config_migration.h"
#include "execute.h"
#include "file_ops.h"
#include "migration_flags.h"
#include "run_context.h"

namespace {

constexpr const char *kPhotoSchemaChanges[] = {
    "su -l admin -c \"/usr/zolt/pgsql/bin/psql photo -c 'ALTER TABLE photo_image ALTER timetaken TYPE varchar(64)'\"",
    "su -l admin -c \"/usr/zolt/pgsql/bin/psql photo -c 'ALTER TABLE photo_user ADD COLUMN admin bool DEFAULT false'\"",
};

constexpr const char *kVideoTables[] = {
    "su -l admin -c \"/usr/zolt/pgsql/bin/psql photo -c 'CREATE TABLE video_comment(id serial NOT NULL,path text NOT "
    "NULL,name varchar(100),email varchar(128),\"comment\" text,date timestamp,updated char(1),CONSTRAINT "
    "video_comment_pkey PRIMARY KEY (id)) WITH OIDS;ALTER TABLE video_comment OWNER TO admin;'\"",
    "su -l admin -c \"/usr/zolt/pgsql/bin/psql photo -c 'CREATE TABLE video_desc(id serial NOT NULL,path text NOT "
    "NULL, title text, description text,updated char(1),CONSTRAINT video_pkey PRIMARY KEY (id),CONSTRAINT "
    "video_path_key UNIQUE (path)) WITH OIDS;ALTER TABLE video_desc OWNER TO admin;'\"",
};

constexpr const char *kDumpedDatabases[] = {"photo", "download", "surveillance", "roundcubemail"};

// The commands' exit status is not examined: a database that is not there only shows in
// the commands' own output.
void run(const std::string &cmd) { (void)updt::runShell(cmd); }

void dumpDatabases(const char *volume)
{
    const std::string dumpDir = std::string(volume) + "/.@pgsql_upgrade";
    // A directory left by an earlier run is used as it is.
    (void)updt::makeDirectory(dumpDir);
    for (const char *db : kDumpedDatabases)
        run(std::string("/usr/zolt/pgsql/bin/pg_dump -C -o -U admin ") + db + " > " +
            updt::shellQuote(dumpDir + "/" + db + ".sql"));
}

}  // namespace

int UpdatePgsqlDatabases(void)
{
    // The commands' own output is their only report: the step itself never fails.
    return ZOLT_C_BOUNDARY(0, [] {
        updt::RunContext &ctx = updt::currentRun();
        if (ctx.flags.fNeedPhotoDbUpgrade & 1) {
            for (const char *cmd : kPhotoSchemaChanges) run(cmd);
        }
        if (ctx.flags.fNeedPhotoDbUpgrade & 2) {
            zolt::logf(LOG_ERR, "Update photo db to add video tables");
            for (const char *cmd : kVideoTables) run(cmd);
        }
        if (ctx.flags.fNeedDropMediaServerDb == 1) run("su -l admin -c \"/usr/zolt/pgsql/bin/dropdb mediaserver\"");
        if (ctx.flags.fNeedPgsqlDump == 1) dumpDatabases(ctx.gszVolumePath);
        run("/usr/zolt/bin/zoltindex -R all");
        return 0;
    });
}
