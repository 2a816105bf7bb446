// Faults armed on the emulated devices: fail the next N erases, writes or requests of a
// device, return altered data on its reads, or cut the power after N more bytes written.
//
// One fault per line, the same text for the control file, the appliance's "faults" file
// and `appliance-run fault`:
//   fail-erase DEV N [ERRNO]     the next N erases of DEV fail (errno EIO by default)
//   fail-write DEV N [ERRNO]     the next N writes of DEV fail
//   fail-ioctl DEV N [ERRNO]     the next N requests on DEV fail (erase requests too)
//   corrupt-read DEV [N]         the next N reads of DEV (every read when N is 0 or
//                                missing) come back with the first byte's low bit flipped
//   power-cut N [halt]           N more bytes reach the chip, then it is dead: every
//                                access fails with EIO until the emulator restarts.
//                                An erase spends the erase block's size per block (a
//                                block whose erase has begun is left erased), and the
//                                kernel's rewrite of a directory entry spends the erase
//                                of the directory block and the programming of its
//                                entries (a cut between them leaves the block erased).
//                                With "halt" the appliance stops with the chip, as a
//                                machine does when its power goes: every process of the
//                                sandbox is killed at the moment of the cut.
//   kill N                       N more bytes reach the chip, then every process of the
//                                appliance is killed (SIGKILL); the chip works on
//   clear                        disarms everything
// DEV is a device name ("mtd3", "md0") or "any".
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace zolt::sim {

enum class FaultKind { Erase, Write, Ioctl, CorruptRead };

class FaultList {
public:
    // Applies one line; returns an empty string or what is wrong with it. Blank lines and
    // lines beginning with '#' do nothing.
    std::string apply(const std::string &line);
    // Applies every line of text; returns the first complaint.
    std::string applyAll(const std::string &text);
    // When a fault of this kind is armed for dev, consumes one and returns its errno;
    // else 0. CorruptRead returns 1 for an affected read.
    int take(FaultKind kind, const std::string &dev);
    // Bytes that may still reach the chip from a write of want bytes; the chip dies once
    // the budget is spent.
    uint64_t admit(uint64_t want);
    bool dead() const { return dead_; }
    // The cut stops the appliance too ("power-cut N halt").
    bool halts() const { return halt_; }
    // A "kill" budget is spent: the appliance's processes are to be killed now (once).
    bool killDue() const { return killBudget_ == 0; }
    void killDone() { killBudget_ = -1; }
    // The armed faults, one line each, in the syntax above.
    std::string text() const;

private:
    struct Fault {
        FaultKind kind;
        std::string device;
        int count;  // corrupt-read: 0 means every read
        int err;
    };
    std::vector<Fault> faults_;
    int64_t powerBudget_ = -1;
    bool dead_ = false;
    bool halt_ = false;
    int64_t killBudget_ = -1;
};

}  // namespace zolt::sim
