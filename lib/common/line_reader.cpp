/*
 * Serves lines from a stdio stream through getline, or from a raw descriptor through a growable
 * block. In fd mode, take() marks a line and plants a NUL after it, saving the byte it covers. The
 * next call to next() restores that byte before scanning on, and refill() compacts, grows and
 * reads when no full line is held.
 */
#include "common/line_reader.h"

#include <errno.h>
#include <stdlib.h>
#include <string.h>
#include <sys/types.h>
#include <unistd.h>

#include <new>

namespace zolt {
namespace {

// The first block; it doubles whenever one line fills it.
constexpr size_t kFirstBlock = 16384;

}  // namespace

// buf_ comes from getline or realloc in either mode, so free releases it.
LineReader::~LineReader() { free(buf_); }

bool LineReader::next() { return in_ ? nextFromStream() : nextFromFd(); }

bool LineReader::nextFromStream()
{
    ssize_t n = getline(&buf_, &cap_, in_);
    line_ = buf_;
    if (n < 0) {
        len_ = 0;
        return false;
    }
    len_ = static_cast<size_t>(n);
    return true;
}

bool LineReader::nextFromFd()
{
    if (terminated_) {
        buf_[begin_] = savedByte_;
        terminated_ = false;
    }
    for (;;) {
        if (begin_ < end_) {
            const char *start = buf_ + begin_;
            if (const void *nl = memchr(start, '\n', end_ - begin_))
                return take(begin_, static_cast<size_t>(static_cast<const char *>(nl) - start) + 1);
            // At the end, a last line without a newline is returned whole. That leaves begin_
            // equal to end_, so the next call returns false.
            if (atEof_) return take(begin_, end_ - begin_);
        }
        if (atEof_ || readFailed_ || !refill()) {
            len_ = 0;
            return false;
        }
    }
}

bool LineReader::refill()
{
    if (begin_ > 0) {
        memmove(buf_, buf_ + begin_, end_ - begin_);
        end_ -= begin_;
        begin_ = 0;
    }
    // One byte always stays free behind the data for a line's terminator.
    if (cap_ - end_ < 2) {
        const size_t grown = cap_ == 0 ? kFirstBlock : cap_ * 2;
        char *bigger = static_cast<char *>(realloc(buf_, grown));
        if (!bigger) throw std::bad_alloc();
        buf_ = bigger;
        cap_ = grown;
    }
    ssize_t n;
    do {
        // Reading up to cap_ - 1 keeps the terminator byte free. For example, a block of 16384
        // holding 100 bytes reads at most 16283 more.
        n = read(fd_, buf_ + end_, cap_ - 1 - end_);
    } while (n < 0 && errno == EINTR);
    if (n < 0) {
        readFailed_ = true;
        return false;
    }
    if (n == 0) atEof_ = true;
    end_ += static_cast<size_t>(n);
    return true;
}

bool LineReader::take(size_t pos, size_t len)
{
    line_ = buf_ + pos;
    len_ = len;
    begin_ = pos + len;
    savedByte_ = buf_[begin_];
    buf_[begin_] = '\0';
    terminated_ = true;
    return true;
}

}  // namespace zolt
