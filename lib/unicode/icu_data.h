// Where ICU finds the library's converter files.
#pragma once

namespace zolt::unicode {

// Points ICU at the directory that holds the code page converter files, once per process.
// Every entry point of the module calls it before its first ICU call. The directory:
// $ZOLT_ICU_DATA when set; else the installed one, seen from the installed library
// (lib/../share/zolt/icu) or under the configured install prefix, whichever holds
// converter files; else the build tree's (tests and benchmarks).
void useConverterData();

}  // namespace zolt::unicode
