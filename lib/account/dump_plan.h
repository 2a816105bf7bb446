// The order a full dump writes the user or group set in (each account at its record in the
// id file, in that file's order), found without walking the id file when the set carries
// the mark of one_id_each.h. The files as the last dump wrote them hold the accounts in the
// order of their ids then, and those not changed since keep their records: they stay in
// that order, and each changed account goes where its own id sorts among them (among
// accounts sharing an id, where the id file holds it).
#pragma once

#include <stddef.h>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <zolt/bdb.h>

namespace zolt::account {

struct DumpStep {
    size_t from = 0, to = 0;  // copy the records [from, to) of the files as the last dump wrote them
    std::string key;          // or, when not empty, write this changed account from the set
};

// names, lines: each record's name and line in the files the last dump wrote, in their
// order, the line from the file whose lines hold the id in their third field; changed: the keys noted since that dump;
// keyBuffer: as upperKey takes it for the set's keys; idKeyOf: the id file's key of an id.
// Empty when the set does not carry the mark or a record does not fit it: the caller walks
// the id file then. The error state is left as it was.
std::optional<std::vector<DumpStep>> planDump(ZOLTBDB *ids, ZOLTBDB *records, const std::vector<std::string_view> &names,
                                              const std::vector<std::string_view> &lines,
                                              const std::vector<std::string> &changed, int keyBuffer,
                                              std::string (*idKeyOf)(long));

// Carries a plan out: copy(from, to) for each run of records copied, fromSet(key) for each
// changed account. False when fromSet fails.
template <typename Copy, typename FromSet>
bool followPlan(const std::vector<DumpStep> &steps, Copy copy, FromSet fromSet)
{
    for (const DumpStep &step : steps) {
        if (step.key.empty()) copy(step.from, step.to);
        else if (!fromSet(step.key)) return false;
    }
    return true;
}

// The lines of one file that the records [from, to) have, which stand together in that
// file as the records do: from the line of the first record that has one (has(i)) to that
// of the last. First == last when none has.
template <typename Has>
void linesOfRun(size_t from, size_t to, Has has, size_t &first, size_t &last)
{
    first = from;
    last = to;
    while (first < to && !has(first)) ++first;
    while (last > first && !has(last - 1)) --last;
}

}  // namespace zolt::account
