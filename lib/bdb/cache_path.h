// Putting a cache file at its fixed name in the world-writable /tmp. Whatever else stands
// at that name (a directory, a link, a file of another user, a FIFO) was put there by
// someone else: it is never followed or used, and the caller, who may remove it, takes
// its place. The caller's own files keep their names.
#pragma once

#include <string>

namespace zolt::bdb {

// Moves the new cache file from (inside the caller's private build directory) to to.
// A directory at to is swapped with the new file in one step and then removed from the
// private directory. False with errno set when the move is not permitted.
bool moveIntoPlace(const std::string &from, const std::string &to);

}  // namespace zolt::bdb
