/* Reads one KEY=value line of an appliance profile, a shell-sourceable file: comments
 * begin with '#', values may be wrapped in single or double quotes. Plain C, so that the
 * kernel-call shim can use it in any process it is loaded into. */
#ifndef ZOLT_SIM_PROFILE_VALUE_H
#define ZOLT_SIM_PROFILE_VALUE_H

#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Copies the value of key into buf (size bytes, always terminated). Returns 1 when found,
 * 0 when the file or the key is missing, -1 when the value does not fit. */
int zoltSimProfileValue(const char *path, const char *key, char *buf, size_t size);

#ifdef __cplusplus
}
#endif

#endif
