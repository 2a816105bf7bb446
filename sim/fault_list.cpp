/*
 * Keeps the simulator's injected faults and byte budgets, set by text commands one per line. apply
 * parses a command into the fault list or the kill and power-cut budgets. take consumes a matching
 * fault when a device operation runs, and admit meters bytes against the budgets. text prints the
 * state back in the forms apply accepts.
 */
#include "fault_list.h"

#include <cerrno>
#include <sstream>

namespace zolt::sim {

namespace {

const char *kindName(FaultKind kind)
{
    switch (kind) {
    case FaultKind::Erase: return "fail-erase";
    case FaultKind::Write: return "fail-write";
    case FaultKind::Ioctl: return "fail-ioctl";
    case FaultKind::CorruptRead: return "corrupt-read";
    }
    return "?";
}

bool parseCount(const std::string &text, long long &out)
{
    try {
        size_t used = 0;
        out = std::stoll(text, &used, 0);
        // Base 0, so "0x10" is 16; negative values and trailing characters fail.
        return used == text.size() && out >= 0;
    } catch (const std::exception &) {
        return false;
    }
}

}  // namespace

std::string FaultList::apply(const std::string &line)
{
    std::istringstream in(line);
    std::vector<std::string> w;
    for (std::string t; in >> t;) w.push_back(t);
    // Blank lines and '#' comments change nothing. An empty return means success, anything else is
    // the message.
    if (w.empty() || w[0][0] == '#') return {};
    const std::string &verb = w[0];
    // dead_ is left as is, so a power cut already reached stays in effect; "clear" with arguments
    // ends as "unknown fault".
    if (verb == "clear" && w.size() == 1) {
        faults_.clear();
        powerBudget_ = -1;
        halt_ = false;
        killBudget_ = -1;
        return {};
    }
    if (verb == "kill") {
        long long n = 0;
        if (w.size() != 2 || !parseCount(w[1], n)) return "kill takes one byte count";
        killBudget_ = n;
        return {};
    }
    long long n = 0;
    if (verb == "power-cut") {
        if (w.size() < 2 || w.size() > 3 || !parseCount(w[1], n) || (w.size() == 3 && w[2] != "halt"))
            return "power-cut takes one byte count and optionally \"halt\"";
        powerBudget_ = n;
        halt_ = w.size() == 3;
        // A budget of 0 cuts power at once.
        if (n == 0) dead_ = true;
        return {};
    }
    FaultKind kind;
    if (verb == "fail-erase") kind = FaultKind::Erase;
    else if (verb == "fail-write") kind = FaultKind::Write;
    else if (verb == "fail-ioctl") kind = FaultKind::Ioctl;
    else if (verb == "corrupt-read") kind = FaultKind::CorruptRead;
    else return "unknown fault: " + verb;
    // Forms are "verb device count [errno]" and "corrupt-read device [count]"; errno defaults to
    // EIO and must be 1 to 4095.
    const size_t most = kind == FaultKind::CorruptRead ? 3 : 4;
    if (w.size() < 2 || w.size() > most) return verb + ": wrong number of arguments";
    if (kind != FaultKind::CorruptRead && w.size() < 3) return verb + ": needs a count";
    long long count = 0, err = EIO;
    if (w.size() > 2 && !parseCount(w[2], count)) return verb + ": bad count " + w[2];
    if (w.size() > 3 && (!parseCount(w[3], err) || err == 0 || err > 4095)) return verb + ": bad errno " + w[3];
    // A failure count of 0 adds nothing; a corrupt-read count of 0 never runs out.
    if (kind != FaultKind::CorruptRead && count == 0) return {};
    faults_.push_back({kind, w[1], static_cast<int>(count), static_cast<int>(err)});
    return {};
}

std::string FaultList::applyAll(const std::string &text)
{
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        std::string why = apply(line);
        if (!why.empty()) return why;
    }
    return {};
}

int FaultList::take(FaultKind kind, const std::string &dev)
{
    // The first fault of this kind for dev or "any" is used, returning its errno, 1 for
    // corrupt-read, or 0. Example: after "fail-write mtd1 2 28", two writes get 28, the third 0.
    for (auto it = faults_.begin(); it != faults_.end(); ++it) {
        if (it->kind != kind || (it->device != dev && it->device != "any")) continue;
        int result = kind == FaultKind::CorruptRead ? 1 : it->err;
        if (kind == FaultKind::CorruptRead && it->count == 0) return result;
        if (--it->count == 0) faults_.erase(it);
        return result;
    }
    return 0;
}

uint64_t FaultList::admit(uint64_t want)
{
    if (dead_) return 0;
    // The kill budget is only counted down here, never below 0. Power budget -1 means no limit.
    // Example: budget 100 grants 64 of 64, then 36 of 64 and power dies.
    if (killBudget_ > 0) killBudget_ -= static_cast<int64_t>(want < static_cast<uint64_t>(killBudget_) ? want : killBudget_);
    if (powerBudget_ < 0) return want;
    uint64_t n = want < static_cast<uint64_t>(powerBudget_) ? want : static_cast<uint64_t>(powerBudget_);
    powerBudget_ -= static_cast<int64_t>(n);
    if (powerBudget_ == 0) dead_ = true;
    return n;
}

std::string FaultList::text() const
{
    std::ostringstream out;
    for (const Fault &f : faults_) {
        out << kindName(f.kind) << ' ' << f.device << ' ' << f.count;
        if (f.kind != FaultKind::CorruptRead) out << ' ' << f.err;
        out << '\n';
    }
    // Shown only while still pending: a kill count above 0, a power cut not yet reached.
    if (killBudget_ > 0) out << "kill " << killBudget_ << '\n';
    if (powerBudget_ >= 0 && !dead_) out << "power-cut " << powerBudget_ << (halt_ ? " halt" : "") << '\n';
    return out.str();
}

}  // namespace zolt::sim
