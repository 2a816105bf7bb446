// The process's current locale and its check against the supported locales.
#pragma once

namespace zolt::unicode {

// Replaces the current locale (at most 31 characters are kept; null empties it). No
// component of the system does this; it lets a program choose collation and case rules.
// The next check is a real one.
void setCurrentLocale(const char *name);

// The current locale when it is supported (a remembered successful check is reused);
// null with code 0x2000 when it is not.
const char *supportedLocale();

}  // namespace zolt::unicode
