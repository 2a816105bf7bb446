/*
 * Gives the test programs small helpers: whole-file reads and writes, sorted directory listings
 * and fresh temporary directories. Hook holders swap the library's logging and fixed waits for
 * recorders that last as long as the holder does. Forked children run a callback and report its
 * exit code; the lock probe and the filled string hashes and lists are built on top of these.
 * Profile lookups read the appliance's key=value file line by line, and the last assignment of a
 * key wins.
 */
#include "test_support.h"

#include <dirent.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include <zolt/lock.h>

#include "common/log.h"
#include "common/pause.h"

namespace zolt::test {

std::string readFile(const std::string &path)
{
    // Binary mode, so the text comes back byte for byte, with no newline translation.
    std::ifstream in(path, std::ios::binary);
    if (!in) throw std::runtime_error("cannot read " + path);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

void writeFile(const std::string &path, const std::string &content, mode_t mode)
{
    {
        // The inner scope closes the stream, so the content is flushed before chmod sets the final
        // mode.
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        if (!out) throw std::runtime_error("cannot write " + path);
        out << content;
    }
    chmod(path.c_str(), mode);
}

bool fileExists(const std::string &path)
{
    struct stat st;
    // lstat does not follow links, so a dangling symlink still counts as existing.
    return lstat(path.c_str(), &st) == 0;
}

std::vector<std::string> listDir(const std::string &dir)
{
    std::vector<std::string> names;
    // A directory that cannot be opened gives an empty list rather than an error.
    if (DIR *d = opendir(dir.c_str())) {
        while (dirent *e = readdir(d)) {
            std::string n = e->d_name;
            if (n != "." && n != "..") names.push_back(n);
        }
        closedir(d);
    }
    // Sorted, so tests can compare the result with a fixed vector.
    std::sort(names.begin(), names.end());
    return names;
}

std::string makeTempDir()
{
    char tmpl[] = "/tmp/zolt-test.XXXXXX";
    // mkdtemp fills the XXXXXX in place, so the returned string is the created path.
    if (!mkdtemp(tmpl)) throw std::runtime_error("mkdtemp failed");
    return tmpl;
}

LogCapture::LogCapture()
{
    setLogHook([this](int, const std::string &m) { messages_.push_back(m); });
}

LogCapture::~LogCapture() { setLogHook(nullptr); }

PauseRecorder::PauseRecorder()
{
    zolt::setPauseHook([this](unsigned seconds) { pauses_.push_back(seconds); });
}

PauseRecorder::~PauseRecorder() { zolt::setPauseHook(nullptr); }

bool LogCapture::contains(const std::string &text) const
{
    return std::any_of(messages_.begin(), messages_.end(),
                       [&](const std::string &m) { return m.find(text) != std::string::npos; });
}

pid_t startChild(const std::function<int()> &body)
{
    pid_t pid = fork();
    // _exit ends the child with body's value and skips the exit handlers and stream flushes copied
    // from the parent.
    if (pid == 0) _exit(body());
    return pid;
}

int waitChild(pid_t pid)
{
    int status = 0;
    if (waitpid(pid, &status, 0) != pid) return -1;
    // Only the low 8 bits of the code come back, so a body should return 0 to 255.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

int runInChild(const std::function<int()> &body) { return waitChild(startChild(body)); }

zolt::SzHashOwner hashOf(const KeyValues &items)
{
    zolt::SzHashOwner hash(PshSLIBSzHashAlloc(0));
    // EXPECT rather than ASSERT, so the owner is still returned and the caller keeps going.
    EXPECT_TRUE(hash);
    for (const auto &[key, value] : items) EXPECT_GE(SLIBSzHashSetValue(hash.addr(), key.c_str(), value.c_str()), 0) << key;
    return hash;
}

zolt::SzListOwner listOf(const std::vector<std::string> &items)
{
    zolt::SzListOwner list(PslSLIBSzListAlloc(0));
    EXPECT_TRUE(list);
    for (const std::string &item : items) EXPECT_GE(SLIBSzListPush(list.addr(), item.c_str()), 0) << item;
    return list;
}

bool otherProcessCanLock(int request)
{
    return runInChild([request] {
               // Forget the parent's streams; its locks stay held.
               if (SLIBFileLockCloseAll() != 0) return 2;
               // 0 means the lock was granted; 1 means it was refused and 2 means closing failed,
               // and both of these make the probe false.
               return ErrSLIBFileLock(request, 0) == 0 ? 0 : 1;
           }) == 0;
}

std::string profileText(const std::string &key)
{
    std::ifstream in("/run/appliance/profile");
    std::string line, value;
    while (std::getline(in, line)) {
        // rfind at position 0 is a prefix test: for key A, "AB=1" is skipped and "A=1" matches.
        if (line.rfind(key + "=", 0) != 0) continue;
        value = line.substr(key.size() + 1);  // the last assignment holds, as in the shell
        // Quotes are removed wherever they appear: A="1" then A="2" gives "2".
        value.erase(std::remove(value.begin(), value.end(), '"'), value.end());
    }
    return value;
}

uint64_t profileNumber(const std::string &key)
{
    const std::string v = profileText(key);
    // Base 0 reads "0x10" as 16 and "010" as 8; text that is not a number makes stoull throw.
    return v.empty() ? 0 : std::stoull(v, nullptr, 0);
}

}  // namespace zolt::test
