// What lets a dump of the user or group set find where each changed account goes without
// walking the whole id file: a mark in the id file stating that it holds exactly one record
// for every local account of the name file, under the id written in that account's line,
// and no other record. A build stores the mark (the source files it reads name each account
// on one line only, so it gives each one id record, under its own id); a record writer takes the mark away before it changes an id record and puts it back
// once the change is whole and kept the rule (an account updated in place under a new id
// does not); a failure leaves it away, and the dumps then walk the id file until the next
// build. Writers of the id file outside the set's own record operations must do the same.
#pragma once

#include <zolt/bdb.h>

namespace zolt::account {

// True when the mark is stored. False as well when it cannot be read.
bool oneIdEach(ZOLTBDB *ids);
// Stores the mark. False with the code of the store.
bool markOneIdEach(ZOLTBDB *ids);

// Held by a record writer around its changes to an id file.
class OneIdEachHold {
public:
    // Takes the mark away (one there is taken away even when it could not be read, so that
    // it cannot outlive a change that fails half way); false with the code of the delete.
    bool begin(ZOLTBDB *ids);
    // Puts the mark back when it was there before begin. False with the code of the store.
    bool end();

private:
    ZOLTBDB *ids_ = nullptr;
    bool held_ = false;
};

}  // namespace zolt::account
