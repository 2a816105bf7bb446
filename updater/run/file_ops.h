// The driver's own file work, done in process rather than by starting a program for it:
// making its directories, setting a marker file's time, moving a file it hands over.
// Each gives the result the command it stands for ("mkdir", "touch", "mv -f") gives.
#pragma once

#include <string>

namespace updt {

// Makes the directory path (mode 0777 under the umask), as "mkdir -p" does for its last
// component: a directory already there counts as made. False with errno set otherwise.
bool makeDirectory(const std::string &path);

// Creates path when missing (0666 under the umask) and sets its access and change times
// to now, as "touch" does (a link at path is followed). False with errno set.
bool touchFile(const std::string &path);

// Moves the file from over to, replacing what is there, as "mv -f" does. A move to another
// file system is handed to "/bin/mv -f" (its failure logged as the command runner logs).
// False when the move failed.
bool moveFile(const std::string &from, const std::string &to);

}  // namespace updt
