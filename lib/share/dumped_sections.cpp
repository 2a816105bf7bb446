/*
 * Cuts the configuration text read back from the last dump into named sections, each a view into
 * that text, and hands them out in order through the cursor next_. A dump walking its records in
 * key order calls takeKept and takeShare for the head of the set; both pass over the sections of
 * changed shares on the way. position then gives where the remaining sections begin. lowerBound,
 * hasKey and textOf let the caller merge the changed shares into those sections by key and copy
 * the untouched runs as one piece.
 */
#include "share/dumped_sections.h"

#include <string.h>

#include <zolt/share.h>

#include "account/account_file.h"
#include "account/dump_notes.h"

namespace zolt::share {

namespace {

// Where the section after the one at `at` starts: the next line that starts with "[" (found
// by that character, which is rare inside a section's lines), or the end of text.
size_t nextSection(std::string_view text, size_t at)
{
    // The search starts after `at`, so bracket is at least 1 and bracket - 1 never goes before
    // `at`; for "[a]\nx\n[b]\n" and at 0 it finds 6, whose preceding character is '\n'.
    for (size_t bracket = text.find('[', at + 1); bracket != std::string_view::npos; bracket = text.find('[', bracket + 1))
        if (text[bracket - 1] == '\n') return bracket;
    return text.size();
}

}  // namespace

bool DumpedSections::read(ZOLTBDB *db, const std::vector<std::string> &changed)
{
    const char *const paths[] = {ZOLT_SMB_CONF};
    if (!account::readDumpedFiles(db, paths, texts_)) return false;
    changed_ = changed;
    const std::string_view text = texts_[0];
    // A text without a final line end is refused, so every section cut below ends with '\n', which
    // accessLists relies on when it drops the last character.
    if (!text.empty() && text.back() != '\n') return false;
    // Every section starts with its "[name]" line; a dump writes nothing before the first.
    for (size_t at = 0; at < text.size();) {
        const size_t end = nextSection(text, at);
        const std::string_view section = text.substr(at, end - at);
        const std::string_view header = section.substr(0, section.find('\n'));
        // A text that does not start with a header fails here too, since its first piece has no
        // "[...]" first line; an empty text gives no sections and true.
        if (header.size() < 2 || header.front() != '[' || header.back() != ']') return false;
        sections_.push_back({header.substr(1, header.size() - 2), section});
        at = end;
    }
    return true;
}

bool DumpedSections::changedShare(const Section &section) const
{
    for (const std::string &key : changed_)
        if (account::nameHasKey(section.name, key)) return true;
    return false;
}

void DumpedSections::skipChanged()
{
    while (next_ < sections_.size() && changedShare(sections_[next_])) ++next_;
}

std::optional<std::string_view> DumpedSections::takeShare(std::string_view key)
{
    for (; next_ < sections_.size(); ++next_) {
        // Sections of changed shares before the match are passed over; the first other section
        // stops the search and stays the next one.
        if (account::nameHasKey(sections_[next_].name, key)) return sections_[next_++].text;
        if (!changedShare(sections_[next_])) break;
    }
    return std::nullopt;
}

bool DumpedSections::takeKept(std::string_view section)
{
    skipChanged();
    if (next_ == sections_.size() || sections_[next_].text != section) return false;
    ++next_;
    return true;
}

size_t DumpedSections::position()
{
    skipChanged();
    return next_;
}

bool DumpedSections::lowerBound(size_t from, std::string_view key, size_t &at) const
{
    size_t low = from, high = sections_.size();
    std::string name;
    while (low < high) {
        const size_t mid = low + (high - low) / 2;
        if (!account::upperKey(sections_[mid].name, name)) return false;
        if (std::string_view(name) < key) low = mid + 1;
        else high = mid;
    }
    at = low;
    return true;
}

bool DumpedSections::hasKey(size_t at, std::string_view key) const
{
    return at < sections_.size() && account::nameHasKey(sections_[at].name, key);
}

std::string_view DumpedSections::textOf(size_t from, size_t to) const
{
    if (from >= to) return {};
    const char *start = sections_[from].text.data();
    const std::string_view &last = sections_[to - 1].text;
    // The sections are adjacent slices of the one text, so the span from the start of the first to
    // the end of the last is exactly their bytes.
    return std::string_view(start, static_cast<size_t>(last.data() + last.size() - start));
}

bool DumpedSections::accessLists(size_t at, std::string_view lists[3]) const
{
    // A share's section: its header, the deny list, ..., the read-only list, the read-write
    // list and the writeable line last.
    std::string_view text = sections_[at].text;
    const size_t header = text.find('\n');
    if (header == std::string_view::npos) return false;
    std::string_view lines[4];
    lines[0] = text.substr(header + 1, text.find('\n', header + 1) - header - 1);
    text.remove_suffix(1);  // the last line end
    // Taken from the end: the last line is the writeable line and the two before it are the write
    // list and the read list.
    for (int i = 3; i >= 1; --i) {
        const void *end = memrchr(text.data(), '\n', text.size());
        const size_t start = end ? static_cast<size_t>(static_cast<const char *>(end) - text.data()) : 0;
        if (!end || start < header) return false;
        lines[i] = text.substr(start + 1);
        text = text.substr(0, start);
    }
    const std::string_view keys[4] = {"\tinvalid users=", "\tread list=", "\twrite list=", "\twriteable="};
    for (int i = 0; i < 4; ++i)
        if (lines[i].substr(0, keys[i].size()) != keys[i]) return false;
    for (int i = 0; i < 3; ++i) lists[i] = lines[i].substr(keys[i].size());
    return true;
}

}  // namespace zolt::share
