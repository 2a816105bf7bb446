#include "common/line_reader.h"

#include <stdlib.h>
#include <sys/types.h>

namespace zolt {

LineReader::~LineReader() { free(buf_); }

bool LineReader::next()
{
    ssize_t n = getline(&buf_, &cap_, in_);
    if (n < 0) {
        len_ = 0;
        return false;
    }
    len_ = static_cast<size_t>(n);
    return true;
}

}  // namespace zolt
