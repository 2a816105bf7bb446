// A settings writer's update survives a power cut once it has returned: the new version
// is synced before it is renamed over the file, and the directory holding the file is
// synced after the rename. Only the kernel can tell whether that happened, so a real key
// writer (the set_key_value program) runs under strace and the calls it made are read
// back in order.
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "test_support.h"

using namespace zolt::test;
namespace fs = std::filesystem;

namespace {

// One successful call of a strace log written with -y (descriptors shown as N</path>).
struct Call {
    std::string name;
    std::string args;
};

// The calls of the log that returned 0, in order; a line of another form is skipped.
std::vector<Call> successfulCalls(const std::string &log)
{
    std::vector<Call> calls;
    std::istringstream lines(log);
    for (std::string line; std::getline(lines, line);) {
        // "[PID] name(args) = 0": the process id there under -f, blanks padding the result.
        const size_t open = line.find('('), close = line.rfind(')');
        if (open == std::string::npos || close == std::string::npos || close < open) continue;
        std::istringstream rest(line.substr(close + 1));
        std::string equals, result, more;
        if (!(rest >> equals >> result) || equals != "=" || result != "0" || rest >> more) continue;
        const size_t blank = line.find_last_of(" \t", open);
        const size_t start = blank == std::string::npos ? 0 : blank + 1;
        calls.push_back({line.substr(start, open - start), line.substr(open + 1, close - open - 1)});
    }
    return calls;
}

bool isRename(const Call &c) { return c.name.starts_with("rename"); }
bool isSync(const Call &c) { return c.name == "fsync" || c.name == "fdatasync"; }

// The path arguments of a call, with every directory resolved; a relative path is taken
// from the directory strace shows for the descriptor before it (renameat's "3</tmp/a>, ").
std::vector<std::string> pathArguments(const Call &c)
{
    std::vector<std::string> paths;
    const std::string &a = c.args;
    for (size_t q = a.find('"'), end; q != std::string::npos; q = a.find('"', end + 1)) {
        end = a.find('"', q + 1);
        if (end == std::string::npos) break;
        fs::path path = a.substr(q + 1, end - q - 1);
        const size_t lt = q >= 3 && a.compare(q - 3, 3, ">, ") == 0 ? a.rfind('<', q - 3) : std::string::npos;
        if (path.is_relative() && lt != std::string::npos) path = fs::path(a.substr(lt + 1, q - 3 - lt - 1)) / path;
        paths.push_back(fs::weakly_canonical(path).string());
    }
    return paths;
}

// The path strace shows for the descriptor a sync was given ("3</tmp/a>").
std::string syncedPath(const Call &c)
{
    const size_t open = c.args.find('<'), close = c.args.rfind('>');
    return open == std::string::npos || close == std::string::npos ? "" : c.args.substr(open + 1, close - open - 1);
}

// Runs set_key_value on path under strace and returns the log of its renames and syncs.
std::string traceKeyWriter(const std::string &path, const std::string &value)
{
    const std::string log = makeTempDir() + "/strace.log";
    std::vector<std::string> argv = {"strace", "-f", "-qq", "-y", "-o", log,
                                     "-e", "trace=rename,renameat,renameat2,fsync,fdatasync", "--"};
    // Under a user-mode emulator the writer starts through it, which makes the writer's
    // calls on its behalf with the same paths.
    if (const char *emulator = std::getenv("ZOLT_EMULATOR")) argv.emplace_back(emulator);
    for (const char *arg : {ZOLT_SET_KEY_VALUE, path.c_str(), "k", value.c_str()}) argv.emplace_back(arg);
    const int status = runInChild([&] {
        // LeakSanitizer cannot work under ptrace: in a sanitizer build the writer would
        // fail at its exit.
        const char *asan = std::getenv("ASAN_OPTIONS");
        setenv("ASAN_OPTIONS", (asan ? std::string(asan) + ":" : std::string()).append("detect_leaks=0").c_str(), 1);
        std::vector<char *> args;
        for (std::string &a : argv) args.push_back(a.data());
        args.push_back(nullptr);
        execvp(args[0], args.data());
        return 127;
    });
    EXPECT_EQ(status, 0) << "strace or the writer failed for " << path;
    return fileExists(log) ? readFile(log) : "";
}

TEST(RewriteSync, DirectoryOfTheReplacedFileIsSyncedAfterTheRename)
{
    const std::string dir = makeTempDir(), linkDir = makeTempDir();
    const std::string file = dir + "/f.conf";
    writeFile(file, "k=0\n");
    // The links live in another directory: the one to sync is the file's, where the
    // rename happens, not the link's.
    ASSERT_EQ(symlink(file.c_str(), (linkDir + "/absolute").c_str()), 0);
    const std::string relative = "../" + fs::path(dir).filename().string() + "/f.conf";
    ASSERT_EQ(symlink(relative.c_str(), (linkDir + "/relative").c_str()), 0);
    const std::string realFile = fs::canonical(file).string(), realDir = fs::canonical(dir).string();

    int n = 0;
    for (const std::string &through : {file, linkDir + "/absolute", linkDir + "/relative"}) {
        const std::string value = std::to_string(++n);
        const std::string log = traceKeyWriter(through, value);
        EXPECT_EQ(readFile(file), "k=" + value + "\n") << through;
        const std::vector<Call> calls = successfulCalls(log);

        size_t rename = calls.size();
        for (size_t i = 0; i < calls.size(); ++i) {
            const std::vector<std::string> paths = pathArguments(calls[i]);
            if (isRename(calls[i]) && paths.size() == 2 && paths[1] == realFile) rename = i;
        }
        ASSERT_LT(rename, calls.size()) << "no rename onto " << realFile << " through " << through << ":\n" << log;
        const std::string temporary = pathArguments(calls[rename])[0];
        EXPECT_EQ(fs::path(temporary).parent_path().string(), realDir) << through;

        bool newVersionSynced = false, directorySynced = false;
        for (size_t i = 0; i < calls.size(); ++i) {
            if (!isSync(calls[i])) continue;
            if (i < rename && syncedPath(calls[i]) == temporary) newVersionSynced = true;
            if (i > rename && syncedPath(calls[i]) == realDir) directorySynced = true;
        }
        EXPECT_TRUE(newVersionSynced) << "new version not synced before the rename, through " << through << ":\n"
                                      << log;
        EXPECT_TRUE(directorySynced) << "directory " << realDir << " not synced after the rename, through " << through
                                     << ":\n" << log;
    }
    // The links are still links.
    EXPECT_TRUE(fs::is_symlink(linkDir + "/absolute"));
    EXPECT_TRUE(fs::is_symlink(linkDir + "/relative"));
}

}  // namespace
