// Reads a stream line by line, whatever the length of a line.
#pragma once

#include <stdio.h>

#include <string_view>

namespace zolt {

class LineReader {
public:
    explicit LineReader(FILE *in) : in_(in) {}
    ~LineReader();
    LineReader(const LineReader &) = delete;
    LineReader &operator=(const LineReader &) = delete;

    // Reads the next line; false at end of file or on a read error.
    bool next();
    // The current line as read, with its "\n" when it has one; it may hold NUL bytes.
    std::string_view line() const { return {buf_, len_}; }
    // The current line as a C string (it ends at the first NUL byte or at the "\n"... end).
    char *data() const { return buf_; }
    size_t size() const { return len_; }
    bool hasNewline() const { return len_ > 0 && buf_[len_ - 1] == '\n'; }
    // True when reading stopped for another reason than the end of the file.
    bool failed() const { return ferror(in_) != 0; }

private:
    FILE *in_;
    char *buf_ = nullptr;
    size_t cap_ = 0;
    size_t len_ = 0;
};

}  // namespace zolt
