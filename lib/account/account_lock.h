// Holding the account lock files for the length of one public operation.
#pragma once

#include <zolt/error.h>
#include <zolt/lock.h>

#include "common/fail.h"

namespace zolt::account {

// Takes the locks of request (entry bits | SLIB_LOCK_SH or SLIB_LOCK_EX) with a timeout;
// release() gives them back and reports whether that worked. Released on destruction too.
class AccountLock {
public:
    AccountLock(int request, int seconds = 5) : bits_(request & ~0xF)
    {
        held_ = ErrSLIBFileLock(request, seconds) == 0;
    }
    ~AccountLock()
    {
        if (held_) (void)release();
    }
    AccountLock(const AccountLock &) = delete;
    AccountLock &operator=(const AccountLock &) = delete;
    explicit operator bool() const { return held_; }
    bool release()
    {
        held_ = false;
        return SLIBFileUnlock(bits_) == 0;
    }

private:
    int bits_;
    bool held_ = false;
};

// Runs body(set) with the locks of request held and the set open (open() / close(set)),
// the pattern of every public account operation. Codes: SLIB_E_LOCK, SLIB_E_OPEN,
// SLIB_E_UNLOCK, or body's.
template <typename Open, typename Close, typename Body>
int withLockedSet(int request, Open open, Close close, Body body)
{
    AccountLock lock(request);
    if (!lock) return ZOLT_FAIL(-1, SLIB_E_LOCK, "lock request 0x%X failed", request);
    auto *set = open();
    if (!set) return ZOLT_FAIL(-1, SLIB_E_OPEN, "opening the account set failed");
    const int result = body(set);
    const int code = SLIBErrorGet();
    close(set);
    if (!lock.release()) return ZOLT_FAIL(-1, SLIB_E_UNLOCK, "SLIBFileUnlock failed");
    if (result < 0) SLIBErrorSet(code);
    return result;
}

}  // namespace zolt::account
