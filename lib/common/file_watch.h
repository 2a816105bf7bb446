// Noticing that a settings file changed without a path lookup per question. The file is
// kept open (close-on-exec) and looked at through its descriptor: a rewrite in place
// changes its size or modification time, and a replacement by rename or an unlink takes
// its last link away or, when another name still links it, changes its change time. What a
// caller derived from the file stays good while unchanged() holds. Not thread-safe: the
// caller serialises (it guards what it derived anyway).
//
// File times come from a clock that advances in ticks of some milliseconds, so a change
// made in the same tick as the file's last change keeps its times. A file whose last change
// is not older than the tick in which it was opened is therefore never taken as unchanged:
// it is read again at the next question, until it has aged.
#pragma once

#include <sys/stat.h>

#include "common/unique_fd.h"

namespace zolt {

class FileWatch {
public:
    explicit FileWatch(const char *path) : path_(path) {}

    // True when the file opened at the last renew() is still at the path, unchanged
    // (one fstat).
    bool unchanged() const;

    // Opens the path again; the caller reads the file after this, so a change made in
    // between differs from what was taken here. False when the file cannot be opened or
    // is not a regular file (unchanged() is then false until a renew() succeeds).
    bool renew();

    // Drops the file: unchanged() is false until the next renew() (for a caller whose read
    // of the file failed).
    void forget() { fd_.reset(); }

private:
    const char *path_;
    UniqueFd fd_;
    struct stat seen_ {};
    bool settled_ = false;  // the last change lies before the tick of the renew
};

}  // namespace zolt
