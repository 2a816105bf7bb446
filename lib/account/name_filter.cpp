/*
 * Rules out, from the raw comma-separated text, records that cannot name any key. Plain-ASCII
 * texts shorter than the key buffer are scanned entry by entry, each letter upper-cased for the
 * compare; any other text, or every text once a key is not plain ASCII, is kept as a possible
 * match.
 */
#include "account/name_filter.h"

#include <algorithm>

namespace zolt::account {

namespace {

bool plainAscii(std::string_view text)
{
    return std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

char upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

// True when key (upper case) is a whole entry of the comma-separated text, in any letter case.
bool holdsEntry(std::string_view text, std::string_view key)
{
    // An empty key matches every text.
    if (key.empty()) return true;
    // The scan ends when fewer bytes than the key remain.
    for (size_t start = 0; start + key.size() <= text.size();) {
        const size_t comma = text.find(',', start);
        const size_t end = comma == std::string_view::npos ? text.size() : comma;
        if (end - start == key.size() &&
            std::equal(key.begin(), key.end(), text.begin() + static_cast<std::ptrdiff_t>(start),
                       [](char k, char c) { return upper(c) == k; }))
            return true;
        if (comma == std::string_view::npos) break;
        start = comma + 1;
    }
    return false;
}

}  // namespace

NameFilter::NameFilter(std::vector<std::string> keys, int keyBuffer)
    : keys_(std::move(keys)), longestSafe_(keyBuffer > 0 ? static_cast<size_t>(keyBuffer) - 1 : 0)
{
    for (const std::string &key : keys_) lookAtAll_ = lookAtAll_ || !plainAscii(key);
}

bool NameFilter::mayName(std::string_view text) const
{
    // A text that cannot be ruled out is reported as possibly naming a key.
    if (lookAtAll_ || text.size() > longestSafe_ || !plainAscii(text)) return true;
    return std::any_of(keys_.begin(), keys_.end(), [&](const std::string &key) { return holdsEntry(text, key); });
}

}  // namespace zolt::account
