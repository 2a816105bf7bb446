// The fields of the two backup set records and their keys, shared by the reader and the
// writer of the backup set files.
#pragma once

#include <zolt/backup_conf.h>

namespace zolt::bkp {

template <typename Record>
struct TextField {
    char *Record::*member;
    const char *key;
};

template <typename Record>
struct IntField {
    int32_t Record::*member;
    const char *key;
    int32_t absent;  // value when the key is absent
};

// In the order the writer puts them into a set's keys.
inline constexpr TextField<ZOLTNETBKP> kNetText[] = {
    {&ZOLTNETBKP::szBkpServer, "bkp_server"},     {&ZOLTNETBKP::szBkpIP, "bkp_ip"},
    {&ZOLTNETBKP::szAuthUser, "bkp_auth_user"},   {&ZOLTNETBKP::szServerPass, "server_pass"},
    {&ZOLTNETBKP::szLastBkpTime, "last_bkp_time"}, {&ZOLTNETBKP::szBkpModule, "bkp_module"},
    {&ZOLTNETBKP::szServerPass2, "server_pass2"}, {&ZOLTNETBKP::szBkpShares, "bkp_shares"},
    {&ZOLTNETBKP::szBkpApps, "bkp_apps"},
};
inline constexpr IntField<ZOLTNETBKP> kNetInt[] = {
    {&ZOLTNETBKP::iLastBkpStatus, "last_bkp_status", -1}, {&ZOLTNETBKP::iSSH, "ssh", 0},
    {&ZOLTNETBKP::iServerType, "server_type", 1},         {&ZOLTNETBKP::iBlockBkp, "blockbkp", 0},
    {&ZOLTNETBKP::iIncrBkp, "incrbkp", 0},
};
inline constexpr TextField<ZOLTLOCALBKP> kLocalText[] = {
    {&ZOLTLOCALBKP::szDestShare, "dest_share"},         {&ZOLTLOCALBKP::szBkpShares, "bkp_shares"},
    {&ZOLTLOCALBKP::szBkpApps, "bkp_apps"},             {&ZOLTLOCALBKP::szLastBkpTime, "last_bkp_time"},
    {&ZOLTLOCALBKP::szLastBkpResult, "last_bkp_result"}, {&ZOLTLOCALBKP::szDestId, "dest_id"},
};
inline constexpr IntField<ZOLTLOCALBKP> kLocalInt[] = {
    {&ZOLTLOCALBKP::iIncrBkp, "incrbkp", 0},
};
inline constexpr const char *kDestTypeKey = "dest_type";

// Texts of the destination types, indexed by BKP_DEST_*.
inline constexpr const char *kDestTypes[] = {"internal", "usb", "esata", "usbbkp", "esatabkp"};

// Messages of the backup set functions begin with a module name and the line.
#define BKP_LOG(module, fmt, ...) \
    ::zolt::logf(LOG_ERR, "%s:%d " fmt, module, __LINE__ __VA_OPT__(, ) __VA_ARGS__)

}  // namespace zolt::bkp
