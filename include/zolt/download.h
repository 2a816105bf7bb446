/* Download service settings: the "download_" keys of the settings file and the signals
 * of the download scheduler. */
#ifndef ZOLT_DOWNLOAD_H
#define ZOLT_DOWNLOAD_H

#include <zolt/types.h>

#define ZOLT_SCHEDULER_PID_FILE "/var/run/scheduler.pid"
/* Command name of the download scheduler: only a process of that name is signalled. */
#define ZOLT_SCHEDULER_COMMAND "scheduled"

/* Booleans: 0 no, anything else yes. Texts are NUL-terminated within their arrays. */
typedef struct _tag_ZOLTDOWNSTOVERNINFO {
    int32_t iEnabled;
    char szWhen[12];
    int32_t iOrder; /* 1 "user", any other value "request" */
    int32_t iUlRate;
    int32_t iDlRate;
    int32_t iStartPort;
    int32_t iEndPort;
    int32_t iPortMapEnabled;
    int32_t iSeedingRatio;
    int32_t iSeedingInterval;
    int32_t iEnableDht;
    int32_t iDhtPort;
    int32_t iBtMaxPeers;
    int32_t iBtEncrypt; /* 0 "disable", 1 "auto", 2 "always" */
    int32_t iMaxTasks;
    int32_t iEnableAmule;
    int32_t iAmuleUlRate;
    int32_t iAmuleDlRate;
    int32_t iAmuleTcpPort;
    int32_t iAmuleUdpPort;
    int32_t iAmuleMaxConn;
    int32_t iAmuleAutoConnect;
    int32_t iAmuleEnableObfuscation;
    int32_t iAmuleOutgoingObfuscation;
    int32_t iAmuleOnlyObfuscation;
    int32_t iAmuleAutoUpdateServer;
    int32_t iFtpMaxEnable;
    int32_t iFtpMax;
    int32_t iEmailNotification;
    char szRapidshareUser[64];
    char szRapidsharePassword[32];
    char szNzbServer[64];
    uint16_t usNzbPort;
    int32_t iNzbAuth;
    char szNzbUser[64];
    char szNzbPassword[32];
    int32_t iNzbNumConn;
} ZOLTDOWNSTOVERNINFO;

ZOLT_BEGIN_DECLS

/* Writes every "download_" key of *pInfo into "/etc/zoltinfo.conf" in one rewrite, under the
 * settings file's exclusive lock (5 seconds), then sends SIGHUP to the scheduler (a failed
 * signal is logged only). Returns 0, or -1 with the file unchanged: SLIB_E_PARAM for a null
 * record, an iBtEncrypt outside 0..2, or a text that holds a line break or fills its array
 * without a NUL; SLIB_E_LOCK when the lock cannot be taken; else the code of the rewrite. */
ZOLT_API ZOLT_NODISCARD int ZOLTDownStovernInfoSet(const ZOLTDOWNSTOVERNINFO *pInfo);

/* Sends iSignal to the scheduler named by "/var/run/scheduler.pid". Returns 0 when it was sent
 * or there is no scheduler to send it to (no pid file, a pid that is not positive, no such
 * process, or a process that is not the scheduler); -1 when the pid file cannot be opened
 * or is empty, or the signal cannot be sent. */
ZOLT_API ZOLT_NODISCARD int ZOLTDownStovernSchedulerSignal(int iSignal);

ZOLT_END_DECLS

#endif
