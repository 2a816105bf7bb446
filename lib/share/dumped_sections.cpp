#include "share/dumped_sections.h"

#include <zolt/share.h>

#include "account/account_file.h"
#include "account/dump_notes.h"

namespace zolt::share {

bool DumpedSections::read(ZOLTBDB *db, const std::vector<std::string> &changed)
{
    const char *const paths[] = {ZOLT_SMB_CONF};
    if (!account::readDumpedFiles(db, paths, texts_)) return false;
    changed_ = changed;
    const std::string_view text = texts_[0];
    if (!text.empty() && text.back() != '\n') return false;
    // Every section starts with its "[name]" line; a dump writes nothing before the first.
    for (size_t at = 0; at < text.size();) {
        size_t end = text.find("\n[", at);
        end = end == std::string_view::npos ? text.size() : end + 1;
        const std::string_view section = text.substr(at, end - at);
        const std::string_view header = section.substr(0, section.find('\n'));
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

bool DumpedSections::finished()
{
    skipChanged();
    return next_ == sections_.size();
}

}  // namespace zolt::share
