// The progress file kept open through a stage that writes many values: the write stage
// writes one for every fortieth of its bytes. Each value is still written from the start
// of the file under its lock, as UPDTUpdateProgress writes it, but without an open, a
// close and a path lookup per value; a value the file already shows is not written again.
#pragma once

namespace updt {

// While one lives, UPDTUpdateProgress writes through the descriptor it opened (the
// updater's own progress file, created when missing). Before each value the descriptor is
// checked as an open is (a regular file of this user with one name): once the file has been
// removed, replaced or given a second name, the hold lets go and the value, and every one
// after it, goes to whatever the name holds then, as without a hold. A name that holds
// another user's file or a link when the hold begins is not held at all. Holds do not
// nest: an inner one holds nothing.
class ProgressFileHold {
public:
    ProgressFileHold();
    ~ProgressFileHold();
    ProgressFileHold(const ProgressFileHold &) = delete;
    ProgressFileHold &operator=(const ProgressFileHold &) = delete;

private:
    bool owner_ = false;
};

}  // namespace updt
