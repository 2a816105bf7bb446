// Reads a stream or a file line by line, whatever the length of a line.
#pragma once

#include <stdio.h>

#include <string_view>

namespace zolt {

class LineReader {
public:
    // Reads through a stream (getline), which may be shared with other stdio calls.
    explicit LineReader(FILE *in) : in_(in) {}
    // Reads the file behind fd (not owned) in blocks of its own, without a stream: the
    // fast way through a file that is read from where it stands to its end or to a line
    // the caller looks for.
    explicit LineReader(int fd) : fd_(fd) {}
    ~LineReader();
    LineReader(const LineReader &) = delete;
    LineReader &operator=(const LineReader &) = delete;

    // Reads the next line; false at end of file or on a read error. Throws std::bad_alloc
    // when a line does not fit into memory (fd reading).
    bool next();
    // The current line as read, with its "\n" when it has one; it may hold NUL bytes.
    std::string_view line() const { return {line_, len_}; }
    // The current line as a C string (it ends at the first NUL byte or after the "\n");
    // the caller may change it in place, up to its terminator, until the next call.
    char *data() const { return line_; }
    size_t size() const { return len_; }
    bool hasNewline() const { return len_ > 0 && line_[len_ - 1] == '\n'; }
    // True when reading stopped for another reason than the end of the file (errno then
    // tells why, for fd reading).
    bool failed() const { return in_ ? ferror(in_) != 0 : readFailed_; }

private:
    bool nextFromStream();
    bool nextFromFd();
    // Moves the unread bytes to the start of the block, grows it when they fill it, and
    // reads more; false on a read error.
    bool refill();
    // Makes the len bytes at pos the current line, terminated by a NUL byte that stands
    // in for the byte after it until the next call.
    bool take(size_t pos, size_t len);

    FILE *in_ = nullptr;
    int fd_ = -1;
    char *buf_ = nullptr;  // getline's line, or the block of file bytes
    size_t cap_ = 0;
    char *line_ = nullptr;
    size_t len_ = 0;
    // fd reading: unread bytes are buf_[begin_, end_); buf_[begin_] holds the current
    // line's terminator in place of savedByte_ while terminated_.
    size_t begin_ = 0;
    size_t end_ = 0;
    char savedByte_ = 0;
    bool terminated_ = false;
    bool atEof_ = false;
    bool readFailed_ = false;
};

}  // namespace zolt
