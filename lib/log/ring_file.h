// The binary ring file of an event log: a 16-byte header ("ZOLT", reserved, head, tail;
// big-endian) and records that begin with their own two-byte length. Writers and the
// shrink serialise on an flock of the file.
#pragma once

#include <stdint.h>
#include <sys/stat.h>

#include <string>
#include <string_view>

#include "common/unique_fd.h"

namespace zolt::eventlog {

constexpr uint32_t kHeaderSize = 16;
constexpr uint32_t kMarkerSize = 2;  // the two zero bytes where the data wraps
constexpr uint32_t kRecordHeaderSize = 24;
constexpr uint32_t kMaxRecordSize = 0xFFFF;
// Records longer than this are left behind when a ring is shrunk.
constexpr uint32_t kMaxCopiedRecord = 255;

// Opens the ring at path (created with mode 0600 when create is set) and takes its flock,
// retrying each once a second up to ten times; a lock that cannot be had is gone without.
// A file that a shrink replaced while this process waited for the lock is left for the
// one now at the path. held receives the state of the file opened. Logs and yields an
// empty descriptor when the file cannot be opened.
UniqueFd openLockedRing(const std::string &path, bool create, struct stat &held);

// Takes the flock of an open ring, retrying once a second up to ten times; false when it
// could not be had.
bool lockRing(int fd);

// Appends one record to the ring in fd whose area ends at max (size: the file's size when
// it was locked), dropping the oldest records as needed. A ring whose records cannot be
// walked (a record length that cannot be read or cannot be right) is reset to empty, and
// that is logged. 0 or -1 (logged; SLIB_E_PARAM for a record the ring cannot hold,
// SLIB_E_WRITE).
int appendRecord(int fd, uint32_t max, uint64_t size, std::string_view record);

// Rewrites the ring at path without its oldest records, so that it shrinks by at least
// excess bytes; the new file replaces the old by rename under the writers' lock.
// 0 or -1 (the log stays as it was).
int shrinkRing(const std::string &path, uint64_t excess);

}  // namespace zolt::eventlog
