// The order in which a full dump writes the lines of an account set (each name once, where
// the walk of the set's id file meets it first), laid over the lines of the files the last
// dump wrote: which line to copy for the next key of the walk, which keys to take from the
// set afresh (the changed ones), and where the files do not line up with the set.
#pragma once

#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include <zolt/bdb.h>

#include "account/account_file.h"
#include "account/cache_value.h"

namespace zolt::account {

class DumpOrder {
public:
    // names: the name of each record of the files in the order written; changed: the keys
    // noted since the last dump; keyBuffer: as upperKey takes it for the set's keys.
    DumpOrder(const std::vector<std::string> &changed, std::vector<std::string_view> names, int keyBuffer);

    enum class Step {
        Copy,      // copy the record at *at from the files
        FromSet,   // a changed key: its lines come from the set (call taken() once written)
        Skip,      // a name written already
        Unknown,   // no record of the files and not changed: the files do not show this key
    };
    // What the dump writes for the next key of the walk (domain keys left out by the caller).
    Step next(std::string_view key, size_t &at);
    // Marks a changed key as written, so that it is written once.
    void taken(std::string_view key) { taken_.emplace_back(key); }
    // True when every record of the files was copied or belongs to a changed key.
    bool finished();

    // Walks the id file ids (domain keys, holding "\\", left out) and has each record
    // written: copy(at, key) for a record of the files, fromSet(key) for a changed key (true when
    // written or passed over, false to give up), unknown(key) for a key the files do not
    // show (likewise). True when the walk ended with every record of the files accounted
    // for; false when the files do not line up with the set or the walk failed.
    template <typename Copy, typename FromSet, typename Unknown>
    bool walk(ZOLTBDB *ids, Copy copy, FromSet fromSet, Unknown unknown)
    {
        bool fits = true;
        const bool walked = account::walk(ids, true, [&](std::string_view, std::string_view key) {
            size_t at = 0;
            if (key.find('\\') != std::string_view::npos) return true;
            switch (next(key, at)) {
            case Step::Copy:
                copy(at, key);
                break;
            case Step::FromSet:
                fits = fromSet(key);
                break;
            case Step::Skip:
                break;
            case Step::Unknown:
                fits = unknown(key);
                break;
            }
            return fits;
        });
        return walked && fits && finished();
    }

private:
    bool hasKey(std::string_view name, std::string_view key) const;
    bool isChanged(std::string_view key) const;
    bool recordChanged(size_t i) const;
    bool writtenBefore(std::string_view key) const;

    const std::vector<std::string> &changed_;
    std::vector<std::string_view> names_;
    int keyBuffer_;
    size_t next_ = 0;  // the first record of the files not yet copied or passed over
    std::vector<std::string> taken_;
};

// True when the names of two lines are the same key (upper-cased with keyBuffer).
bool sameKey(std::string_view a, std::string_view b, int keyBuffer);

// The text of a line before its first ":".
inline std::string_view nameOf(std::string_view line) { return line.substr(0, line.find(':')); }

// Moves i to the next record whose name is the name of line (letter case aside); false
// when no record is left. The slow path of layLines: the line's name spelt otherwise.
bool findRecord(std::string_view line, const std::vector<std::string_view> &names, int keyBuffer, size_t &i);

// Lays the lines of a file the last dump wrote over its records, whose names (from the
// record's line in another file of the set) are names, in order: each line goes to the
// next record whose name is the line's name, letter case aside, and lay(i, line) is called
// for it (without its "\n"). False when the text does not end with a line end or a line
// finds no record: the files do not line up.
template <typename Lay>
bool layLines(std::string_view text, const std::vector<std::string_view> &names, int keyBuffer, Lay lay)
{
    if (!text.empty() && text.back() != '\n') return false;
    const char *at = text.data();
    const char *const stop = text.data() + text.size();
    for (size_t i = 0; at < stop; ++i) {
        // Mostly the line of the next record, spelt as its name: its end is looked for
        // past the name.
        size_t skip = 0;
        if (i < names.size()) {
            const std::string_view name = names[i];
            if (static_cast<size_t>(stop - at) > name.size() && at[name.size()] == ':' &&
                std::memcmp(at, name.data(), name.size()) == 0)
                skip = name.size() + 1;
        }
        const char *end = static_cast<const char *>(std::memchr(at + skip, '\n', static_cast<size_t>(stop - at) - skip));
        const std::string_view line(at, static_cast<size_t>(end - at));
        if (skip == 0 && !findRecord(line, names, keyBuffer, i)) return false;
        lay(i, line);
        at = end + 1;
    }
    return true;
}

}  // namespace zolt::account
