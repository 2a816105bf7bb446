// Where ICU finds the library's converter files.
#pragma once

namespace zolt::unicode {

// Points ICU at the directory that holds the code page converter files, once per process.
// Every entry point of the module calls it before its first ICU call.
void useConverterData();

// The directory chosen: $ZOLT_ICU_DATA when set; else the installed directory beside the
// installed library (lib/../share/zolt/icu), or the one under the configured install
// prefix, whichever holds converter files first; else the build tree's.
const char *converterDataDirectory();

}  // namespace zolt::unicode
