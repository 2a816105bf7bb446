// Names for temporary files: the prefix, the process id and a counter per call.
#include <string.h>
#include <unistd.h>

#include <string>

#include <gtest/gtest.h>
#include <zolt/temp_name.h>

namespace {

TEST(TempName, CountsPerCall)
{
    char buf[64];
    ASSERT_EQ(SLIBTempNameGet("/var/log/zoltsys.log", buf, sizeof buf), 0);
    // The name must start with the path, the process id and a dash; rfind at position 0 checks
    // only that prefix.
    const std::string prefix = "/var/log/zoltsys.log" + std::to_string(getpid()) + "-";
    ASSERT_EQ(std::string(buf).rfind(prefix, 0), 0u);
    const int first = std::stoi(std::string(buf).substr(prefix.size()));
    ASSERT_EQ(SLIBTempNameGet("/var/log/zoltsys.log", buf, sizeof buf), 0);
    // The next call's counter is one higher: if the first name ends in 7, this one ends in 8.
    EXPECT_EQ(std::string(buf), prefix + std::to_string(first + 1));

    const std::string exact = "p" + std::to_string(getpid()) + "-" + std::to_string(first + 2);
    char small[64];
    // The 'z' filler shows that the failed call zeroed the whole buffer it was given.
    memset(small, 'z', sizeof small);
    EXPECT_EQ(SLIBTempNameGet("p", small, static_cast<int>(exact.size())), -1);  // no room for the terminator
    EXPECT_EQ(std::string(small, exact.size()), std::string(exact.size(), '\0'));
    // A null path, a null buffer or a negative size is refused.
    EXPECT_EQ(SLIBTempNameGet(nullptr, buf, 10), -1);
    EXPECT_EQ(SLIBTempNameGet("p", nullptr, 10), -1);
    EXPECT_EQ(SLIBTempNameGet("p", buf, -1), -1);
}

}  // namespace
