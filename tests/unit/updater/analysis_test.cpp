/*
 * Tests ErrUPDTIAnalyze_WholeSystem, which compares the package's VERSION file in
 * ctx.gszPackageDir with the device's VERSION and model settings and returns a numeric result. It
 * also tests UPDTSetMigrationFlags, which sets flags in ctx.flags from a build number. A RunScope
 * makes a RunContext the active one while it lives. The fixture uses a fresh package directory and
 * a device of major version 2, build 600, and each test overwrites the package or device files
 * before calling the analysis again.
 */
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include <gtest/gtest.h>
#include <zolt/key_value.h>

#include "analysis.h"
#include "migration_flags.h"
#include "run_context.h"
#include "test_support.h"

using namespace zolt::test;

namespace {

// Writes one key="value" line per field. Every key is present, and extractsize defaults to "1000".
std::string versionFile(const char *unique, int major, int build, const char *extract = "1000")
{
    return std::string("unique=\"") + unique + "\"\nmajorversion=\"" + std::to_string(major) +
           "\"\nminorversion=\"1\"\nbuildphase=\"s\"\nbuildnumber=\"" + std::to_string(build) +
           "\"\nextractsize=\"" + extract + "\"\n";
}

class Analysis : public ::testing::Test {
protected:
    updt::RunContext ctx;
    // Declared after ctx, so it is built after ctx and destroyed before it.
    const updt::RunScope runScope{ctx};
    void SetUp() override
    {
        // Copies the path into the fixed buffer, cutting it short if it is too long.
        snprintf(ctx.gszPackageDir, sizeof ctx.gszPackageDir, "%s", makeTempDir().c_str());
        device("zoltrana_powerpc_t40v+_1hd", 2, 600);
    }
    void device(const char *unique, int major, int build)
    {
        writeFile(SLIB_ZOLTINFO_DEFAULTS_CONF, std::string("unique=\"") + unique + "\"\n");
        writeFile("/etc.defaults/VERSION", versionFile(unique, major, build));
    }
    void package(const std::string &text, mode_t mode = 0644)
    {
        writeFile(std::string(ctx.gszPackageDir) + "/VERSION", text, mode);
    }
};

}  // namespace

TEST_F(Analysis, PackagesThatDoNotFitAreRefused)
{
    struct Case {
        std::string package;
        int result;
    } cases[] = {
        {versionFile("zoltrana_powerpc_t40v+_1hd", 2, 600), 10},           // same build
        {versionFile("zoltrana_powerpc_t40v+_1hd", 2, 599), 10},           // older build
        {versionFile("quelbor_ixp420_1hd", 2, 700), 12},                   // another model
        {versionFile("", 2, 700), 12},                                     // no model
        {versionFile("zoltrana_powerpc_t40v+_1hd", 1, 700), 13},           // major version below 2
        {versionFile("zoltrana_powerpc_t40v+_1hd", 0, 700), 7},            // major version 0
        {"unique=\"zoltrana_powerpc_t40v+_1hd\"\nmajorversion=\"2\"\n", 7},  // keys missing
        {"majorversion=\"2\"\n", 9},                                       // no model key
        {versionFile("zoltrana_powerpc_t40v+_1hd", 2, 123456789), 7},      // build does not fit its buffer
    };
    // Results as traced by the table: 10 for the same or an older build, 12 for another or empty
    // model, 13 for major 1, 9 for no model key, and 7 for major 0, missing keys or an overlong
    // build.
    for (const Case &c : cases) {
        package(c.package);
        EXPECT_EQ(ErrUPDTIAnalyze_WholeSystem(), c.result) << c.package;
    }
}

TEST_F(Analysis, UnusablePackageVersionFile)
{
    LogCapture log;
    package("");  // empty
    EXPECT_EQ(ErrUPDTIAnalyze_WholeSystem(), 7);
    package(versionFile("zoltrana_powerpc_t40v+_1hd", 2, 700), 0044);  // owner may not read
    EXPECT_EQ(ErrUPDTIAnalyze_WholeSystem(), 7);
    const std::string path = std::string(ctx.gszPackageDir) + "/VERSION";
    unlink(path.c_str());
    mkdir(path.c_str(), 0755);  // a directory
    EXPECT_EQ(ErrUPDTIAnalyze_WholeSystem(), 7);
    // Each failure logs the path of the file it could not use.
    EXPECT_TRUE(log.contains("): the file [" + path + "]"));
}

TEST_F(Analysis, DeviceVersionProblems)
{
    package(versionFile("ZOLTRANA_powerpc_t40v+_1hd", 2, 700));
    // A device build of 0 makes the result 6, even though the package's model differs in case.
    device("zoltrana_powerpc_t40v+_1hd", 2, 0);
    EXPECT_EQ(ErrUPDTIAnalyze_WholeSystem(), 6);
    writeFile("/etc.defaults/VERSION", "majorversion=\"2\"\n");
    LogCapture log;
    EXPECT_EQ(ErrUPDTIAnalyze_WholeSystem(), 6);
    // A device VERSION without a minor version also gives 6, and the reason is logged.
    EXPECT_TRUE(log.contains("fail to read minor version"));
    writeFile(SLIB_ZOLTINFO_DEFAULTS_CONF, "other=\"1\"\n");
    // Defaults settings without a unique key give 8.
    EXPECT_EQ(ErrUPDTIAnalyze_WholeSystem(), 8);
}

TEST(MigrationFlags, ThresholdsOfTheBuildNumber)
{
    struct Case {
        int build;
        // Points to the flag field under test, so one table covers every flag.
        int updt::MigrationFlags::*flag;
        int expected;
    } cases[] = {
        {107, &updt::MigrationFlags::fNeedAtalkConf, 1},          {108, &updt::MigrationFlags::fNeedAtalkConf, 0},
        {229, &updt::MigrationFlags::fNeedFtpAccount, 1},         {230, &updt::MigrationFlags::fNeedFtpAccount, 0},
        {659, &updt::MigrationFlags::fNeedFtpPassivePortRange, 1}, {660, &updt::MigrationFlags::fNeedFtpPassivePortRange, 0},
        {401, &updt::MigrationFlags::fNeedPhotoDbUpgrade, 3},     {425, &updt::MigrationFlags::fNeedPhotoDbUpgrade, 2},
        {400, &updt::MigrationFlags::fNeedPhotoDbUpgrade, 0},     {482, &updt::MigrationFlags::fNeedPhotoDbUpgrade, 0},
        {807, &updt::MigrationFlags::fNeedCodepageUpdate, 1},     {808, &updt::MigrationFlags::fNeedCodepageUpdate, 0},
        {902, &updt::MigrationFlags::fNeedRemoveEventTest, 1},    {903, &updt::MigrationFlags::fNeedRemoveEventTest, 0},
        {865, &updt::MigrationFlags::fNeedBond0MTU, 0},  // no bond on this device
    };
    for (const Case &c : cases) {
        // Each case uses a fresh context, so no flag is left over from an earlier build.
        updt::RunContext ctx;
        const updt::RunScope runScope{ctx};
        // Each flag changes between a build and the next one. The photo database flag takes 3 at
        // 401, 2 at 425, and 0 at 400 and 482.
        UPDTSetMigrationFlags(c.build);
        EXPECT_EQ(ctx.flags.*c.flag, c.expected) << "build " << c.build;
    }
}
