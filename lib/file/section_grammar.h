// The grammar of section files: "[name]" header lines, each starting a section that runs
// up to the next line beginning with "[", with key=value entry lines inside.
#pragma once

#include <string_view>

namespace zolt {

// True when line begins a new section: its first character is "[".
inline bool startsSection(std::string_view line) { return !line.empty() && line[0] == '['; }

// True when line is a header: "[" first, and "]" as its last character other than
// whitespace (the first character itself is never taken as that "]").
bool isSectionHeader(std::string_view line);

// True when line is the header of section name: "[", exactly name, "]", then only
// whitespace. A name holding "]" is named by no header.
bool isHeaderOf(std::string_view line, std::string_view name);

// True when a header written for name reads back as naming it: no "]" and no line feed.
bool isWritableSectionName(std::string_view name);

}  // namespace zolt
