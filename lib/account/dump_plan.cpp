#include "account/dump_plan.h"

#include <algorithm>
#include <bitset>
#include <tuple>
#include <unordered_set>

#include <zolt/error.h>

#include "account/account_file.h"
#include "account/cache_value.h"
#include "account/one_id_each.h"

namespace zolt::account {

namespace {

// The id in the third field of an account line.
bool idOf(std::string_view line, long &id)
{
    const size_t first = line.find(':');
    const size_t second = first == std::string_view::npos ? first : line.find(':', first + 1);
    const size_t third = second == std::string_view::npos ? second : line.find(':', second + 1);
    return third != std::string_view::npos && parseDecimal(line.substr(second + 1, third - second - 1), id);
}

// Tells the names that upper-case to one of a few keys. A plain ASCII name upper-cases
// letter by letter: it is ruled out by its length and first letter when no key has both,
// else looked up upper-cased; another name goes through the Unicode tables.
class KeySet {
public:
    KeySet(const std::vector<std::string> &keys, int keyBuffer)
        : keys_(keys), set_(keys.begin(), keys.end()), keyBuffer_(keyBuffer)
    {
        for (const std::string &key : keys)
            if (!key.empty() && key.size() <= kLongest) shapes_[shape(key.size(), key[0])] = true;
    }
    bool has(std::string_view name) const
    {
        unsigned char bits = 0;
        for (const char c : name) bits |= static_cast<unsigned char>(c);
        if (bits < 0x80) {
            if (name.empty() || name.size() > kLongest || !shapes_[shape(name.size(), upper(name[0]))]) return false;
            char upperName[kLongest];
            for (size_t i = 0; i < name.size(); ++i) upperName[i] = upper(name[i]);
            return set_.count(std::string_view(upperName, name.size())) > 0;
        }
        for (const std::string &key : keys_)
            if (nameHasKey(name, key, keyBuffer_)) return true;
        return false;
    }

private:
    static constexpr size_t kLongest = 64;  // longer keys are never ASCII names of a set
    static char upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }
    static size_t shape(size_t size, char first) { return size * 128 + (static_cast<unsigned char>(first) & 0x7F); }

    const std::vector<std::string> &keys_;
    std::unordered_set<std::string_view> set_;
    std::bitset<(kLongest + 1) * 128> shapes_;  // length and first letter of each key
    int keyBuffer_;
};

// A changed account with its place among the records of the files: before record at.
struct Placed {
    size_t at;
    std::string idKey;
    size_t dup;  // its index among the id file's records under idKey
    std::string key;
    bool operator<(const Placed &o) const { return std::tie(at, idKey, dup) < std::tie(o.at, o.idKey, o.dup); }
};

class Planner {
public:
    Planner(ZOLTBDB *ids, ZOLTBDB *records, const std::vector<std::string_view> &names,
            const std::vector<std::string_view> &lines, const std::vector<std::string> &changed, int keyBuffer,
            std::string (*idKeyOf)(long))
        : ids_(ids), records_(records), names_(names), lines_(lines), changed_(changed), keyBuffer_(keyBuffer),
          idKeyOf_(idKeyOf), stale_(lines.size())
    {
    }

    bool run(std::vector<DumpStep> &steps)
    {
        const KeySet changed(changed_, keyBuffer_);
        for (size_t i = 0; i < lines_.size(); ++i) stale_[i] = changed.has(names_[i]);
        std::vector<Placed> placed;
        for (const std::string &key : changed_)
            if (key.find('\\') == std::string::npos && !place(key, placed)) return false;
        std::sort(placed.begin(), placed.end());
        size_t next = 0;
        for (Placed &p : placed) {
            copyUpTo(next, p.at, steps);
            steps.push_back({0, 0, std::move(p.key)});
        }
        copyUpTo(next, lines_.size(), steps);
        return true;
    }

private:
    // The id file's key of record i's id; false when its line holds none.
    bool idKeyAt(size_t i, std::string &key) const
    {
        long id;
        if (!idOf(lines_[i], id)) return false;
        key = idKeyOf_(id);
        return true;
    }

    // The first record whose id key is not below idKey (the records stand in id key order).
    bool lowerBound(const std::string &idKey, size_t &at) const
    {
        size_t low = 0, high = lines_.size();
        std::string k;
        while (low < high) {
            const size_t mid = low + (high - low) / 2;
            if (!idKeyAt(mid, k)) return false;
            if (k < idKey) low = mid + 1;
            else high = mid;
        }
        at = low;
        return true;
    }

    // Finds where the changed account under key goes; an account without a record is not
    // written (the mark says it has no id record either).
    bool place(const std::string &key, std::vector<Placed> &placed)
    {
        std::string line;
        if (!getText(records_, key, line)) return SLIBErrorGet() == SLIB_E_NOTFOUND;
        long id;
        if (!idOf(line, id)) return false;
        Placed p{0, idKeyOf_(id), 0, key};
        if (!lowerBound(p.idKey, p.at)) return false;
        // Mostly the account is the first (and only) one under its id: it goes before
        // every other, which the id file holds after it.
        std::string first;
        if (getText(ids_, p.idKey, first) && first == key) {
            placed.push_back(std::move(p));
            return true;
        }
        std::vector<std::string> sharing;
        if (!valuesUnder(ids_, p.idKey, sharing)) return false;
        const auto own = std::find(sharing.begin(), sharing.end(), key);
        if (own == sharing.end()) return false;
        p.dup = static_cast<size_t>(own - sharing.begin());
        // Unchanged accounts under the same id that the id file holds before this one are
        // written first.
        for (std::string k; p.at < lines_.size(); ++p.at) {
            if (!idKeyAt(p.at, k)) return false;
            if (k != p.idKey) break;
            if (stale_[p.at]) continue;
            const std::string_view name = names_[p.at];
            const auto before = std::find_if(sharing.begin(), sharing.end(),
                                             [&](const std::string &s) { return nameHasKey(name, s, keyBuffer_); });
            if (before == sharing.end()) return false;
            if (before > own) break;
        }
        placed.push_back(std::move(p));
        return true;
    }

    // Copies the unchanged records from next up to end, in runs.
    void copyUpTo(size_t &next, size_t end, std::vector<DumpStep> &steps) const
    {
        while (next < end) {
            if (stale_[next]) {
                ++next;
                continue;
            }
            const size_t from = next;
            while (next < end && !stale_[next]) ++next;
            steps.push_back({from, next, {}});
        }
    }

    ZOLTBDB *ids_, *records_;
    const std::vector<std::string_view> &names_, &lines_;
    const std::vector<std::string> &changed_;
    int keyBuffer_;
    std::string (*idKeyOf_)(long);
    std::vector<char> stale_;  // records of changed accounts
};

}  // namespace

std::optional<std::vector<DumpStep>> planDump(ZOLTBDB *ids, ZOLTBDB *records, const std::vector<std::string_view> &names,
                                              const std::vector<std::string_view> &lines,
                                              const std::vector<std::string> &changed, int keyBuffer,
                                              std::string (*idKeyOf)(long))
{
    if (!oneIdEach(ids)) return std::nullopt;
    const int code = SLIBErrorGet();
    std::vector<DumpStep> steps;
    const bool planned = Planner(ids, records, names, lines, changed, keyBuffer, idKeyOf).run(steps);
    SLIBErrorSet(code);
    if (!planned) return std::nullopt;
    return steps;
}

}  // namespace zolt::account
