#include "account/name_filter.h"

#include <algorithm>

namespace zolt::account {

namespace {

bool plainAscii(std::string_view text)
{
    return std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

char upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

// True when key (upper case) stands in text in any letter case.
bool holds(std::string_view text, std::string_view key)
{
    if (key.empty()) return true;
    for (size_t at = 0; at + key.size() <= text.size(); ++at) {
        size_t i = 0;
        while (i < key.size() && upper(text[at + i]) == key[i]) ++i;
        if (i == key.size()) return true;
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
    if (lookAtAll_ || text.size() > longestSafe_ || !plainAscii(text)) return true;
    return std::any_of(keys_.begin(), keys_.end(), [&](const std::string &key) { return holds(text, key); });
}

}  // namespace zolt::account
