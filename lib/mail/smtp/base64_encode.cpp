// Base64 of the SMTP client library, by nettle.
#include <nettle/base64.h>
#include <stdlib.h>

#include <zolt/smtp.h>

extern "C" char *SzBase64Encode(const char *pData, int cbData)
{
    if (!pData || cbData < 0) return nullptr;
    // Padded base64 length for cbData bytes, plus one byte for the terminating zero. The caller
    // owns the malloc'd buffer.
    const size_t length = BASE64_ENCODE_RAW_LENGTH(static_cast<size_t>(cbData));
    char *text = static_cast<char *>(malloc(length + 1));
    if (!text) return nullptr;
    base64_encode_raw(text, static_cast<size_t>(cbData), reinterpret_cast<const uint8_t *>(pData));
    text[length] = '\0';
    return text;
}
