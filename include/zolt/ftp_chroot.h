/* The FTP chroot list: the users whose FTP sessions are confined to their own area, one
 * name a line in "/usr/zolt/etc/ftpchroot.conf". Names are compared without regard to case;
 * names holding a backslash are domain users. */
#ifndef ZOLT_FTP_CHROOT_H
#define ZOLT_FTP_CHROOT_H

#include <zolt/types.h>
#include <zolt/sz_list.h>

#define ZOLT_FTP_CHROOT_CONF "/usr/zolt/etc/ftpchroot.conf"

ZOLT_BEGIN_DECLS

/* Adds the names of pList that the list lacks (in any letter case; a name twice in pList is
 * added once), creating the file when it does not exist. The file is rewritten whole (the
 * same permission bits, comment and blank lines dropped). pList is not changed. 0; -1 with
 * SLIB_E_PARAM (no list, a name that is empty or holds a line break), SLIB_E_OPEN,
 * SLIB_E_STAT, SLIB_E_WRITE, SLIB_E_RENAME. */
ZOLT_API ZOLT_NODISCARD int ZOLTFTPAddChrootUser(SLIBSzList *pList);
/* Removes every line naming one of pList (in any letter case). A missing file is no
 * failure. 0; -1 with SLIB_E_PARAM (no list), SLIB_E_OPEN, SLIB_E_STAT, SLIB_E_WRITE,
 * SLIB_E_RENAME. */
ZOLT_API ZOLT_NODISCARD int ZOLTFTPDeleteChrootUser(SLIBSzList *pList);
/* Pushes the local names of the list onto *ppList (grown as needed), and the domain names too
 * when "enableduserhome" of "/etc/zoltinfo.conf" is "yes" in any letter case. The number of
 * items in *ppList (0 when the file does not exist), or -1 with SLIB_E_PARAM, SLIB_E_NOMEM,
 * SLIB_E_OPEN. */
ZOLT_API ZOLT_NODISCARD int ZOLTFTPEnumChrootUser(SLIBSzList **ppList);

ZOLT_END_DECLS

#endif
