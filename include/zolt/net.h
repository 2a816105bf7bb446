/* Network interfaces: the active interfaces, link aggregation (bonding) with its interface
 * files, and the MTU of an interface with its stored setting. */
#ifndef ZOLT_NET_H
#define ZOLT_NET_H

#include <zolt/types.h>
#include <zolt/sz_list.h>

#define ZOLT_NET_NAME_MAX 16
#define ZOLT_NET_SLAVE_MAX 8

/* Interface selection of ZOLTNetGetInterfaceInfo (0 and 4 are refused) */
#define ZOLT_NET_IF_PHYSICAL 1 /* ports, bonded or not: no loopback, point-to-point or bond */
#define ZOLT_NET_IF_ADDRESSED 2 /* bonds and unbonded ports: no loopback, point-to-point or bond member */
#define ZOLT_NET_IF_ALL 3      /* no loopback or point-to-point */

/* Bonding modes */
#define ZOLT_NET_BOND_NONE 0
#define ZOLT_NET_BOND_8023AD 1
#define ZOLT_NET_BOND_ALB 2
#define ZOLT_NET_BOND_ACTIVE_BACKUP 3

/* Directory of the interface files "ifcfg-<name>" */
#define ZOLT_NET_IFCFG_DIR "/etc/sysconfig/network-scripts/"

typedef struct _tag_ZOLTNETIF {
    char szName[ZOLT_NET_NAME_MAX];
    unsigned char abMac[6]; /* left unchanged when the interface has no hardware address */
    char szIP[70];          /* dotted IPv4 address; left unchanged when there is none */
    int iLink;              /* 2 when running, else 0 */
    int iFlags;             /* interface flags as a signed 16-bit value */
} ZOLTNETIF;

typedef struct _tag_ZOLTLINKAGGR {
    char szName[ZOLT_NET_NAME_MAX];
    int iMode;        /* ZOLT_NET_BOND_* */
    int iNoPartner;   /* 802.3ad only: 1 when no link partner is seen */
    int iSlaveCount;  /* 0 to 8 */
    char aszSlaves[ZOLT_NET_SLAVE_MAX][ZOLT_NET_NAME_MAX]; /* sorted with strcmp */
} ZOLTLINKAGGR;

typedef struct _tag_ZOLTETHINFO {
    int iSpeed;  /* 10, 100 or 1000 Mbit/s, -1 for any other speed */
    int iDuplex; /* 0 half, 1 full, -1 other */
    int iMTU;
} ZOLTETHINFO;

ZOLT_BEGIN_DECLS

/* Lists the interfaces of "/proc/net/dev" (the first 8) that are up and match iType, at
 * most nMax of them, into pList sorted by name (pList may be null: then only counted).
 * Returns the number listed, or -1: SLIB_E_PARAM (nMax < 0, iType 0, 4 or negative),
 * SLIB_E_OPEN, SLIB_E_READ, SLIB_E_SYSCALL (no socket). */
ZOLT_API ZOLT_NODISCARD int ZOLTNetGetInterfaceInfo(ZOLTNETIF *pList, int nMax, int iType);

/* Reads the bond szName from the kernel into *pRec (cleared first): ports, mode and, for
 * 802.3ad, whether a partner is seen. A name that is no bond, or a bond without ports,
 * gives mode 0 and no port. 0, or -1 with SLIB_E_PARAM, SLIB_E_NOMEM, SLIB_E_OPEN or
 * SLIB_E_READ (the mode file), SLIB_E_BONDFULL or SLIB_E_BONDDUP (the port list). A mode
 * text not supported logs "Non-supported bonding mode" and leaves mode 0 (still 0). */
ZOLT_API ZOLT_NODISCARD int ZOLTNetLinkAggrGet(const char *szName, ZOLTLINKAGGR *pRec);

/* Pushes the ports of bond szName ("/sys/class/net/<name>/bonding/slaves") onto *ppList
 * (which may move): their number, or -1 with SLIB_E_PARAM, SLIB_E_OPEN, SLIB_E_READ or
 * the code of the push. */
ZOLT_API ZOLT_NODISCARD int ZOLTNetLinkAggrPhyGet(const char *szName, SLIBSzList **ppList);

/* 1 when the 802.3ad bond szName sees a link partner ("/proc/net/bonding/<name>"), else 0
 * (SLIB_E_PARAM for a null name, SLIB_E_BONDNOENT when there is no status file). */
ZOLT_API int ZOLTNetLinkAggrPartnerGet(const char *szName);

/* Index of port in pRec's sorted ports, or -1 (SLIB_E_BONDNOENT; SLIB_E_PARAM for a null
 * argument). */
ZOLT_API int ZOLTNetLinkAggrSlaveFind(const ZOLTLINKAGGR *pRec, const char *szPort);

/* Adds port to pRec and keeps the ports sorted: 0, or -1 with SLIB_E_PARAM, SLIB_E_BONDFULL
 * (8 ports already) or SLIB_E_BONDDUP (already there). */
ZOLT_API ZOLT_NODISCARD int ZOLTNetLinkAggrSlaveAdd(ZOLTLINKAGGR *pRec, const char *szPort);

/* Makes bond pRec->szName look like pRec: rewrites the interface files under
 * ZOLT_NET_IFCFG_DIR (each port's file is first copied to "<file>.saved") between
 * "/etc/rc.network stop" and "start". Mode 0 dissolves the bond (its ports taken from the
 * kernel when pRec lists none); another mode dissolves the current bond, if any, and
 * creates the new one. Nothing is run when the kernel's state already equals pRec. 0, or
 * -1 with SLIB_E_PARAM (null, empty or unusable name, mode above 3, fewer than 2 ports
 * for a bond) or the code of the failed step, after every port's file was put back from
 * its ".saved" copy. */
ZOLT_API ZOLT_NODISCARD int ZOLTNetLinkAggrSet(const ZOLTLINKAGGR *pRec);

/* Applies the MTU szMtu to interface szIfName when its link runs at 1000 Mbit/s (then
 * waits 5 seconds) and stores it as "<name>_mtu" in "/etc/zoltinfo.conf". 0; -1 when
 * storing failed, or after storing when the link could not be read or the MTU not
 * applied. SLIB_E_PARAM for a missing argument. */
ZOLT_API ZOLT_NODISCARD int ZOLTNetSetMTUValue(const char *szMtu, const char *szIfName);

/* Stores "<name>_mtu"="<mtu>" in "/etc/zoltinfo.conf" under the settings lock: 0, or -1
 * with SLIB_E_PARAM or the code of the lock or the write. */
ZOLT_API ZOLT_NODISCARD int ZOLTNetConfSetMTUValue(const char *szMtu, const char *szIfName);

/* Sets the MTU of interface szIfName to atoi(szMtu): 0, or -1 with SLIB_E_PARAM (missing
 * argument, name above 16 characters) or SLIB_E_SYSCALL. */
ZOLT_API ZOLT_NODISCARD int ZOLTNetSetMTUEth(const char *szMtu, const char *szIfName);

/* Fills *pInfo with the link speed and duplex (left as they are when the interface has no
 * link settings) and the MTU of szIfName: 0, or -1 with SLIB_E_PARAM or SLIB_E_SYSCALL
 * (iMTU then -1 when the MTU could not be read). */
ZOLT_API ZOLT_NODISCARD int ZOLTNetGetEthInfo(ZOLTETHINFO *pInfo, const char *szIfName);

/* The MTU of interface szIfName; 0 when the kernel does not report it; -1 for a null or
 * too long name (SLIB_E_PARAM) or when no socket can be opened (SLIB_E_SYSCALL). */
ZOLT_API int ZOLTNetGetMTUSetting(const char *szIfName);

ZOLT_END_DECLS

#endif
