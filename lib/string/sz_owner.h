// Owners for the library's two containers inside C++ code: free on scope exit, and hand
// out the address of the pointer to the functions that may grow (and so move) the block.
//
//     zolt::SzListOwner list(PslSLIBSzListAlloc(0));
//     if (!list || SLIBSzListPush(list.addr(), "x") < 0) return -1;
#pragma once

#include <utility>

#include <zolt/sz_hash.h>
#include <zolt/sz_list.h>

namespace zolt {

template <typename Block, void (*Free)(Block *)>
class SzBlockOwner {
public:
    SzBlockOwner() = default;
    explicit SzBlockOwner(Block *block) : block_(block) {}
    SzBlockOwner(const SzBlockOwner &) = delete;
    SzBlockOwner &operator=(const SzBlockOwner &) = delete;
    SzBlockOwner(SzBlockOwner &&o) noexcept : block_(o.release()) {}
    SzBlockOwner &operator=(SzBlockOwner &&o) noexcept
    {
        reset(o.release());
        return *this;
    }
    ~SzBlockOwner() { reset(); }

    Block *get() const { return block_; }
    // The address of the owned pointer, for functions that store a grown block there.
    Block **addr() { return &block_; }
    Block *operator->() const { return block_; }
    explicit operator bool() const { return block_ != nullptr; }
    Block *release() { return std::exchange(block_, nullptr); }
    void reset(Block *block = nullptr)
    {
        if (block_) Free(block_);
        block_ = block;
    }

private:
    Block *block_ = nullptr;
};

using SzListOwner = SzBlockOwner<SLIBSzList, SLIBSzListFree>;
using SzHashOwner = SzBlockOwner<SLIBSzHash, SLIBSzHashFree>;

}  // namespace zolt
