// Small helpers shared by the test programs: files, captured log messages, child processes.
#pragma once

#include <stdint.h>
#include <sys/types.h>

#include <gtest/gtest.h>
#include <zolt/error.h>

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "string/sz_owner.h"

namespace zolt::test {

std::string readFile(const std::string &path);
void writeFile(const std::string &path, const std::string &content, mode_t mode = 0644);
bool fileExists(const std::string &path);
// Names in a directory (without "." and ".."), sorted.
std::vector<std::string> listDir(const std::string &dir);
// A fresh, empty directory under /tmp inside the sandbox.
std::string makeTempDir();

// Collects every message logged through the library while it lives.
class LogCapture {
public:
    LogCapture();
    ~LogCapture();
    LogCapture(const LogCapture &) = delete;
    LogCapture &operator=(const LogCapture &) = delete;
    const std::vector<std::string> &messages() const { return messages_; }
    bool contains(const std::string &text) const;

private:
    std::vector<std::string> messages_;
};

// While it lives, the library's fixed waits return at once and are recorded here.
class PauseRecorder {
public:
    PauseRecorder();
    ~PauseRecorder();
    PauseRecorder(const PauseRecorder &) = delete;
    PauseRecorder &operator=(const PauseRecorder &) = delete;
    const std::vector<unsigned> &pauses() const { return pauses_; }

private:
    std::vector<unsigned> pauses_;
};

// A string hash holding the pairs (set in order) and a string list holding the items (in
// order), in the library's owners; a string that cannot be stored fails the test.
using KeyValues = std::vector<std::pair<std::string, std::string>>;
zolt::SzHashOwner hashOf(const KeyValues &items);
zolt::SzListOwner listOf(const std::vector<std::string> &items);

// Runs body in a forked child and returns its exit status (-1 when it died by a signal).
int runInChild(const std::function<int()> &body);
// Starts body in a forked child and returns its pid without waiting.
pid_t startChild(const std::function<int()> &body);
int waitChild(pid_t pid);
// True when a separate process (one that holds none of this process's lock files) can
// take the lock request at once.
bool otherProcessCanLock(int request);

// A value of the appliance's profile ("/run/appliance/profile"), as text (empty when the
// key is missing) or as a number (0 then).
std::string profileText(const std::string &key);
uint64_t profileNumber(const std::string &key);

// Runs call with a cleared error state and returns the code it left.
template <typename F>
int codeOf(F call)
{
    SLIBErrorSet(0);
    call();
    return SLIBErrorGet();
}

// A test with one configuration file "conf" alone in a fresh directory.
class ConfFileTest : public ::testing::Test {
protected:
    const std::string dir = makeTempDir();
    const std::string path = dir + "/conf";

    void put(const std::string &text, mode_t mode = 0644) { writeFile(path, text, mode); }
    std::string content() const { return readFile(path); }
    // Nothing but the target in its directory: no temporary file stayed behind.
    void expectOnlyTarget() const { EXPECT_EQ(listDir(dir), std::vector<std::string>{"conf"}); }
};

}  // namespace zolt::test
