// The steps of the configuration migration (UPDTUpdateConfig), one function each, in the
// migration table's order. Each returns false when it failed (logged where the failure
// was found); whether that fails the update is the table's to say.
#pragma once

#include "run_context.h"

namespace updt::config {

bool removeAtalkConf(RunContext &ctx);
bool removePapdConf(RunContext &ctx);
bool addFtpAccount(RunContext &ctx);
bool removeProfile(RunContext &ctx);
bool removeJumboFrameScript(RunContext &ctx);
bool removeManutilConf(RunContext &ctx);
bool saveWriteableConfig(RunContext &ctx);
bool removePhpIni(RunContext &ctx);
bool dropOldCrontabLines(RunContext &ctx);
bool convertMtuValue(RunContext &ctx);
bool moveMtuValue(RunContext &ctx);
bool rewritePasswdHome(RunContext &ctx);
bool createUserDb(RunContext &ctx);
bool createMailUsers(RunContext &ctx);
bool copyMtuToBond0(RunContext &ctx);
bool convertFtpWriteOnly(RunContext &ctx);
bool removeAlb(RunContext &ctx);
bool convertAutoBlock(RunContext &ctx);
bool linkSqueezeCenterFiles(RunContext &ctx);
bool removeEventTest(RunContext &ctx);

}  // namespace updt::config
