// The schedule line of a command in the system crontab. A line belongs to a command when
// its command field (all that follows the minute, hour, day, month, week-day and user
// fields) is that command, whole: "/usr/bin/task" is not the command of a line running
// "/usr/bin/task-extra". Comment lines ("#" or ";" first) and lines with fewer fields
// belong to no command. Lines are read whole, whatever their length.
#pragma once

#include <string>
#include <string_view>

namespace zolt::crontab {

// True when line (with or without its line end) is a schedule line of cmd.
bool belongsTo(std::string_view line, std::string_view cmd);

// The first line of the crontab that belongs to cmd, without its line end, into out.
// 1 found, 0 none (also when there is no crontab), -1 with SLIB_E_OPEN or SLIB_E_READ.
int findLine(std::string_view cmd, std::string &out);

// Replaces the first line that belongs to cmd by line, or appends line when there is
// none; with no line, removes the first line that belongs to cmd (none is no failure).
// Every other line stays byte for byte; the crontab keeps its owner and mode (a new one
// is 0644). True, or false with the code of the rewrite.
bool setLine(std::string_view cmd, const char *line);

}  // namespace zolt::crontab
