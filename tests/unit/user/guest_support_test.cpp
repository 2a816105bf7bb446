// Guest support, as the factory settings give it.
#include <unistd.h>

#include <gtest/gtest.h>
#include <zolt/key_value.h>
#include <zolt/user.h>

#include "test_support.h"

using namespace zolt::test;

namespace {

// The test expects the answer to stay 0 after the file is rewritten to "yes", so
// ZOLTIsGuestSupported keeps its first answer within a process; a quoted "no" already counts as
// no.
TEST(GuestSupport, IsReadOnce)
{
    writeFile(SLIB_ZOLTINFO_DEFAULTS_CONF, "guestsupport=\"no\"\n");
    EXPECT_EQ(ZOLTIsGuestSupported(), 0);
    writeFile(SLIB_ZOLTINFO_DEFAULTS_CONF, "guestsupport=yes\n");
    EXPECT_EQ(ZOLTIsGuestSupported(), 0);
}

TEST(GuestSupport, OnUnlessTheFactorySettingsSayNo)
{
    // Each case runs in a child so this process's kept answer cannot mask it; "No" in capitals
    // still leaves support on.
    for (const char *content : {"guestsupport=yes\n", "other=no\n", "guestsupport=No\n"}) {
        writeFile(SLIB_ZOLTINFO_DEFAULTS_CONF, content);
        EXPECT_EQ(runInChild([] { return ZOLTIsGuestSupported(); }), 1) << content;
    }
    // With no factory settings file at all, support is on.
    unlink(SLIB_ZOLTINFO_DEFAULTS_CONF);
    EXPECT_EQ(ZOLTIsGuestSupported(), 1);
}

}  // namespace
