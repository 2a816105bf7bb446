// Tells, from the raw text of a stored record and without unpacking it, whether the record
// can name one of a few accounts: a walk over every group or share for the few renamed
// users looks only at the records this cannot rule out.
//
// A key is an upper-cased name; a text is a comma-separated list of entries. A text of
// plain ASCII holds an entry with one of the keys only where that key is a whole entry,
// letter case aside (ASCII upper-cases letter by letter). A text with any other byte may spell a key in a way that only the Unicode tables
// tell (a long s is an S), and a text as long as the key buffer may hold an entry that
// cannot be upper-cased at all: both are always looked at, as is every text once a key is
// not plain ASCII.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace zolt::account {

class NameFilter {
public:
    // keys: upper-cased names; keyBuffer: the buffer the walk upper-cases entries with.
    NameFilter(std::vector<std::string> keys, int keyBuffer);
    // False only when no entry of text can be one of the keys.
    bool mayName(std::string_view text) const;

private:
    std::vector<std::string> keys_;
    size_t longestSafe_;
    bool lookAtAll_ = false;
};

}  // namespace zolt::account
