/*
 * Tracks a full dump's walk of the id file against the records the last dump wrote, deciding for
 * each key whether to copy a record, write a changed key from the set, skip a name already
 * written, or report a key the files lack. The cursor next_ moves forward only; it passes over
 * records whose names belong to changed keys. taken_ lists the changed keys written so far. Names
 * and keys match exactly or upper-cased through nameHasKey. finished() is meant to be called once
 * the walk is over.
 */
#include "account/dump_order.h"

#include "account/account_file.h"

namespace zolt::account {

DumpOrder::DumpOrder(const std::vector<std::string> &changed, std::vector<std::string_view> names, int keyBuffer)
    : changed_(changed), names_(std::move(names)), keyBuffer_(keyBuffer)
{
}

// A record's name matches a key letter case aside, upper-cased with the set's keyBuffer.
bool DumpOrder::hasKey(std::string_view name, std::string_view key) const { return nameHasKey(name, key, keyBuffer_); }

bool DumpOrder::isChanged(std::string_view key) const
{
    for (const std::string &k : changed_)
        if (k == key) return true;
    return false;
}

bool DumpOrder::recordChanged(size_t i) const
{
    // A record belongs to a changed account when its name upper-cases to any changed key; such
    // records are never copied.
    for (const std::string &k : changed_)
        if (hasKey(names_[i], k)) return true;
    return false;
}

bool DumpOrder::writtenBefore(std::string_view key) const
{
    for (const std::string &k : taken_)
        if (k == key) return true;
    // Only records before the cursor count, as those have been copied or passed over already.
    for (size_t i = 0; i < next_; ++i)
        if (hasKey(names_[i], key)) return true;
    return false;
}

DumpOrder::Step DumpOrder::next(std::string_view key, size_t &at)
{
    if (isChanged(key)) {
        // A changed key is FromSet at its first meeting; once taken() has noted it, later meetings
        // Skip: "BOB" gives FromSet, taken("BOB"), then Skip.
        for (const std::string &k : taken_)
            if (k == key) return Step::Skip;
        return Step::FromSet;
    }
    // The records of changed keys before the next unchanged one are passed over: their
    // lines come from the set where the walk meets them.
    for (; next_ < names_.size(); ++next_) {
        if (hasKey(names_[next_], key)) {
            // Advancing past the copied record keeps any record from being copied twice.
            at = next_++;
            return Step::Copy;
        }
        // The search stops at the first unchanged record that does not match, so a key standing
        // later in the files is not found out of order.
        if (!recordChanged(next_)) break;
    }
    // Not found ahead: a name already copied or taken is a repeat, anything else shows the files
    // do not line up.
    return writtenBefore(key) ? Step::Skip : Step::Unknown;
}

bool DumpOrder::finished()
{
    while (next_ < names_.size() && recordChanged(next_)) ++next_;
    return next_ == names_.size();
}

bool findRecord(std::string_view line, const std::vector<std::string_view> &names, int keyBuffer, size_t &i)
{
    const std::string_view name = nameOf(line);
    std::string key;  // the line's name upper-cased, once a record is spelt otherwise
    bool tried = false, keyed = false;
    for (; i < names.size(); ++i) {
        if (names[i] == name) return true;
        if (!tried) {
            tried = true;
            // The upper-cased key is made once, and only when the first exact compare fails; when
            // upperKey fails, only exact matches count. On false, i is left at names.size().
            keyed = upperKey(name, key, keyBuffer);
        }
        if (keyed && nameHasKey(names[i], key, keyBuffer)) return true;
    }
    return false;
}

bool sameKey(std::string_view a, std::string_view b, int keyBuffer)
{
    // Equal names need no upper-casing.
    if (a == b) return true;
    std::string key;
    return upperKey(a, key, keyBuffer) && nameHasKey(b, key, keyBuffer);
}

}  // namespace zolt::account
