/* libzolt: the appliance's system library. */
#ifndef ZOLT_ZOLT_H
#define ZOLT_ZOLT_H

#include <zolt/autoblock.h>
#include <zolt/backup_conf.h>
#include <zolt/bdb.h>
#include <zolt/crypt.h>
#include <zolt/download.h>
#include <zolt/error.h>
#include <zolt/event_log.h>
#include <zolt/ftp_chroot.h>
#include <zolt/group.h>
#include <zolt/key_value.h>
#include <zolt/line_file.h>
#include <zolt/lock.h>
#include <zolt/mail.h>
#include <zolt/mtd.h>
#include <zolt/net.h>
#include <zolt/package.h>
#include <zolt/raid.h>
#include <zolt/rsync_account.h>
#include <zolt/schedule.h>
#include <zolt/section_file.h>
#include <zolt/str.h>
#include <zolt/sz_hash.h>
#include <zolt/sz_list.h>
#include <zolt/temp_name.h>
#include <zolt/share.h>
#include <zolt/unicode.h>
#include <zolt/user.h>
#include <zolt/user_admin.h>

#endif
