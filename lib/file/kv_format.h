// Line formats of key/value and section files: a caller's printf-style format applied to
// (key, value), such as "%s=%s\n" or "\t%s=\"%s\"\n". Formats come from callers, so they
// are checked before use: only "%s" conversions (exactly two) and "%%" literals are taken,
// and the text is built here without printf, so no format can read past its two strings.
#pragma once

#include <string>
#include <string_view>

#include <zolt/key_value.h>

namespace zolt {

// True when format has exactly two conversions, both "%s" ("%%" is a literal "%").
// A null format is false.
bool isTwoStringFormat(const char *format);

// The acceptance rule of the section writers: format is null (the default), or it is a
// two-string format that holds "%s", "=", "%s" and "\n" in this order.
bool isKeyValueFormat(const char *format);

// Appends format(key, value) to out; a null format means SLIB_KV_FORMAT_DEFAULT.
// False with SLIB_E_PARAM when the format is not a two-string format or key or value is
// null (out is then unchanged); std::bad_alloc when memory is short.
bool formatKeyValue(std::string &out, const char *format, const char *key, const char *value);

// The same for a key and value known to be there.
bool formatKeyValue(std::string &out, const char *format, std::string_view key, std::string_view value);

}  // namespace zolt
