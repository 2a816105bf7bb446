/* Password hashes: the MD5-crypt value of the shadow file, the LM and NT hashes of the SMB
 * password file, and the reversible rotor scrambling of the rsync daemon's passwords. */
#ifndef ZOLT_CRYPT_H
#define ZOLT_CRYPT_H

#include <zolt/types.h>

/* Size of the text form of an LM or NT hash: 32 upper-case hexadecimal digits and NUL. */
#define ZOLT_SMB_HASH_TEXT_SIZE 33
/* Text written in place of an LM hash that cannot be computed. */
#define ZOLT_SMB_NO_LM_HASH "XXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXX"

/* Settings of the rotor scrambler: a root-only (0600) key/value file with the keys "key"
 * (9 characters), "salt" (2 characters of [./0-9A-Za-z]) and "seed" (a 32-bit integer).
 * Created with random values on first use when absent. */
#define ZOLT_STRCRYPT_CONF "/etc/zoltstrcrypt.conf"

ZOLT_BEGIN_DECLS

/* The system crypt(3) of szPasswd with a salt taken from szSalt: an MD5-crypt value is used
 * as it is (its salt is kept), other text becomes "$1$" + text (both cut to 31
 * characters), and an empty szSalt gives a fresh random two-character salt. Returns crypt's
 * static result text (overwritten by the next call; not to be freed), or null with
 * SLIB_E_PARAM (missing argument) or SLIB_E_INVAL (crypt refused). */
ZOLT_API ZOLT_NODISCARD char *SzSDKIWrapMD5Encrypt(const char *szPasswd, const char *szSalt);

/* 1 when szPasswd contains "$1$" and the text from there on is longer than 12 characters,
 * else 0; 0 with SLIB_E_PARAM for null. */
ZOLT_API int ZOLTUserIsPasswdMD5Encrypt(const char *szPasswd);

/* The 16-byte LM hash of szPasswd (upper-cased, converted to the Windows code page of
 * "/etc/zoltinfo.conf", first 14 bytes) into pOut. 0; -1 with SLIB_E_PARAM, SLIB_E_BUFSIZE
 * (cbOut below 16), or the code of the upper-casing, code page or conversion step (a
 * password that does not fit 127 bytes in either form fails there). */
ZOLT_API ZOLT_NODISCARD int ZOLTEncodingSmbLmHash(const char *szPasswd, unsigned char *pOut, int cbOut);

/* The 16-byte NT hash (MD4 of the UTF-16LE password, at most 127 code units) into pOut.
 * Invalid UTF-8 ends the password at the bad byte (logged with the password's length only).
 * 0; -1 with SLIB_E_PARAM or SLIB_E_BUFSIZE (cbOut below 16). */
ZOLT_API ZOLT_NODISCARD int ZOLTEncodingSmbMd4Hash(const char *szPasswd, unsigned char *pOut, int cbOut);

/* Writes the LM hash of szPasswd as 32 upper-case hex digits and NUL into szOut (33 bytes);
 * ZOLT_SMB_NO_LM_HASH when it cannot be computed. Records SLIB_E_PARAM for null arguments
 * (nothing written). */
ZOLT_API void UserSmbLMHashHex(const char *szPasswd, char *szOut);

/* Writes the NT hash of szPasswd as 32 upper-case hex digits and NUL into szOut (33 bytes).
 * Records SLIB_E_PARAM for null arguments (nothing written). */
ZOLT_API void UserSmbNTHashHex(const char *szPasswd, char *szOut);

/* Scrambles szIn with the three-rotor machine keyed by ZOLT_STRCRYPT_CONF into szOut
 * (cbOut bytes, zero-filled first); the output has the input's length and may contain
 * zero bytes. Scrambling the output again gives the input back. 0; -1 with SLIB_E_PARAM
 * (null argument), SLIB_E_BUFSIZE (input not shorter than cbOut), or the code of reading
 * or creating the settings. */
ZOLT_API ZOLT_NODISCARD int ZOLTStrCrypt(const char *szIn, char *szOut, int cbOut);

/* ZOLTStrCrypt of the cbIn bytes at pIn, which may include zero bytes: the way back from a
 * scrambled text, which can hold zeros. Same results and codes. */
ZOLT_API ZOLT_NODISCARD int ZOLTStrCryptBytes(const void *pIn, int cbIn, char *szOut, int cbOut);

ZOLT_END_DECLS

#endif
