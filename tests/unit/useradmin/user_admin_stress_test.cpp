// User administration from several processes at once, killed at random moments: every
// account stays whole across the four account files, share and group lists name only users
// that exist, and no home folder is lost. Paced by events: each worker reports before every
// call, and the kills follow a seeded sequence of those reports.
#include <ctype.h>
#include <fcntl.h>
#include <poll.h>
#include <string.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <chrono>
#include <map>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <zolt/error.h>
#include <zolt/group.h>
#include <zolt/sz_list.h>
#include <zolt/user.h>
#include <zolt/user_admin.h>

#include "account_fixture.h"
#include "common/unique_fd.h"
#include "string/sz_owner.h"
#include "test_support.h"

using namespace zolt::test;

namespace {

constexpr int kWorkers = 4;
constexpr int kRenames = 8;  // each worker renames its user this many times
const std::string kHomes = "/var/services/homes";

std::string mover(int w, int k) { return "m" + std::to_string(w) + "_" + std::to_string(k); }
std::string created(int w, int k) { return "c" + std::to_string(w) + "_" + std::to_string(k); }

// The current generation of worker w's user (the one m<w>_<k> that exists) and its record;
// -1 when there is none. Lookups that find the lock busy are tried again.
int generation(int w, ZOLTUSER **user)
{
    for (int k = kRenames; k >= 0; --k) {
        int result;
        while ((result = ZOLTUserGet(mover(w, k).c_str(), user)) != 0 && SLIBErrorGet() == SLIB_E_LOCK) {
        }
        if (result == 0) return k;
    }
    return -1;
}

// Renames its user to the next generation and creates one more user in the same call,
// reporting on fd before every call, until the last generation is reached.
int worker(int w, int fd)
{
    for (;;) {
        ZOLTUSER *old = nullptr;
        const int k = generation(w, &old);
        if (k < 0) return 2;
        if (k == kRenames) {
            free(old);
            return 0;
        }
        ZOLTUSER *next = nullptr, *extra = nullptr;
        const int built = ZOLTUserAlloc(&next, mover(w, k + 1).c_str(), old->szPasswd, -1, -1, "", "", "", nullptr) |
                          ZOLTUserAlloc(&extra, created(w, k + 1).c_str(), "pw", -1, -1, "", "", "", nullptr);
        free(old);
        if (built != 0) return 4;
        const std::string oldName = mover(w, k);
        const char *olds[] = {oldName.c_str(), nullptr};
        ZOLTUSER *users[] = {next, extra};
        if (write(fd, "e", 1) != 1) return 5;
        const int result = ZOLTUserSetList(olds, users, 2);
        free(next);
        free(extra);
        if (result != 0 && SLIBErrorGet() != SLIB_E_LOCK) return 6;
    }
}

struct Worker {
    pid_t pid = -1;
    int fd = -1;  // read end of its event pipe
};

Worker startWorker(int w)
{
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) return {};
    const pid_t pid = startChild([&] {
        close(fds[0]);
        return worker(w, fds[1]);
    });
    close(fds[1]);
    return {pid, fds[0]};
}

std::vector<std::string> linesOf(const std::string &text)
{
    std::vector<std::string> out;
    size_t start = 0;
    for (size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1)
        out.push_back(text.substr(start, end - start));
    return out;
}

// How often each name stands in an account file.
std::map<std::string, int> nameCounts(const std::string &path)
{
    std::map<std::string, int> out;
    for (const std::string &line : linesOf(readFile(path)))
        if (!line.empty() && line[0] != '#') ++out[line.substr(0, line.find(':'))];
    return out;
}

std::vector<std::string> splitList(const std::string &text)
{
    std::vector<std::string> out;
    size_t start = 0;
    for (size_t end;; start = end + 1) {
        end = text.find(',', start);
        const std::string item = text.substr(start, end == std::string::npos ? std::string::npos : end - start);
        if (!item.empty()) out.push_back(item);
        if (end == std::string::npos) return out;
    }
}

// Every user named by a share list or a group member list.
std::vector<std::string> listedUsers(std::map<std::string, std::set<std::string>> &lists)
{
    std::vector<std::string> users;
    std::string section;
    for (const std::string &line : linesOf(readFile("/usr/zolt/etc/smb.conf"))) {
        if (!line.empty() && line[0] == '[') section = line;
        for (const char *key : {"\tinvalid users=", "\tvalid users=", "\tread list=", "\twrite list="})
            if (line.rfind(key, 0) == 0)
                for (const std::string &name : splitList(line.substr(strlen(key)))) {
                    if (name == "nobody" || name[0] == '@') continue;
                    users.push_back(name);
                    lists[section + key].insert(name);
                }
    }
    for (const std::string &line : linesOf(readFile("/etc/group"))) {
        if (line.empty() || line[0] == '#') continue;
        for (const std::string &name : splitList(line.substr(line.rfind(':') + 1))) {
            users.push_back(name);
            lists[line.substr(0, line.find(':'))].insert(name);
        }
    }
    return users;
}

void setUpDevice()
{
    installAccounts();
    ASSERT_EQ(system("mkdir -p /var/services/homes"), 0);
    writeFile("/etc/zoltinfo.conf", "userHomeEnable=\"yes\"\n");
    std::vector<zolt::UniqueMalloc<ZOLTUSER>> movers;
    std::vector<ZOLTUSER *> users;
    std::vector<const char *> olds;
    std::string members = "alice,Bob";
    for (int w = 0; w < kWorkers; ++w) {
        ZOLTUSER *user = nullptr;
        ASSERT_EQ(ZOLTUserAlloc(&user, mover(w, 0).c_str(), "pw", -1, -1, "", "", "", nullptr), 0);
        movers.emplace_back(user);
        users.push_back(user);
        olds.push_back(nullptr);
        members += "," + mover(w, 0);
    }
    ASSERT_EQ(ZOLTUserSetList(olds.data(), users.data(), kWorkers), 0);
    // The workers' users in a group and in each list of a share.
    ZOLTGROUP *group = nullptr;
    ASSERT_EQ(ZOLTGroupGet("staff", &group), 0);
    zolt::UniqueMalloc<ZOLTGROUP> groupOwner(group);
    std::vector<std::string> names = splitList(members);
    std::vector<const char *> pointers;
    for (const std::string &n : names) pointers.push_back(n.c_str());
    pointers.push_back(nullptr);
    ZOLTGROUP *staff = nullptr;
    ASSERT_EQ(ZOLTGroupAlloc2(&staff, "staff", group->gid, pointers.data()), 0);
    zolt::UniqueMalloc<ZOLTGROUP> staffOwner(staff);
    ASSERT_EQ(ZOLTGroupSet("staff", staff), 0);
    writeFile("/usr/zolt/etc/smb.conf",
              kSmbConf + "[team]\n\tinvalid users=nobody," + mover(0, 0) + ",nobody\n\tpath=/volume1/team\n\tguest ok=no\n"
                         "\tread list=nobody," + mover(1, 0) + "," + mover(2, 0) + ",nobody\n\twrite list=nobody," +
                         mover(3, 0) + ",@staff,nobody\n\twriteable=no\n");
    const struct timeval later[2] = {{time(nullptr) + 100, 0}, {time(nullptr) + 100, 0}};
    utimes("/usr/zolt/etc/smb.conf", later);
}

TEST(UserAdminStress, KilledWritersLeaveWholeAccountsListsAndHomes)
{
    setUpDevice();
    ASSERT_FALSE(HasFatalFailure());
    std::mt19937 random(22);
    std::vector<Worker> workers;
    for (int w = 0; w < kWorkers; ++w) workers.push_back(startWorker(w));
    int kills = 0, events = 0, finished = 0;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(240);
    while (finished < kWorkers) {
        ASSERT_LT(std::chrono::steady_clock::now(), deadline) << "workers did not finish";
        std::vector<pollfd> fds;
        for (const Worker &w : workers) fds.push_back({w.fd, POLLIN, 0});
        if (poll(fds.data(), fds.size(), 1000) <= 0) continue;
        for (int w = 0; w < kWorkers; ++w) {
            if (!(fds[w].revents & (POLLIN | POLLHUP))) continue;
            char byte;
            if (workers[w].fd >= 0 && read(workers[w].fd, &byte, 1) == 1) {
                ++events;
                // One report in three is followed by a kill within the call that follows it.
                if (random() % 3 == 0) {
                    std::this_thread::sleep_for(std::chrono::microseconds(random() % 30000));
                    kill(workers[w].pid, SIGKILL);
                    waitChild(workers[w].pid);
                    close(workers[w].fd);
                    ++kills;
                    workers[w] = startWorker(w);
                }
                continue;
            }
            // The pipe closed: the worker ended by itself.
            close(workers[w].fd);
            workers[w].fd = -1;
            EXPECT_EQ(waitChild(workers[w].pid), 0) << "worker " << w;
            ++finished;
        }
    }
    // The next writer finishes whatever a killed one left.
    ZOLTUSER *last = nullptr;
    ASSERT_EQ(ZOLTUserAlloc(&last, "lastone", "pw", -1, -1, "", "", "", nullptr), 0);
    zolt::UniqueMalloc<ZOLTUSER> lastOwner(last);
    ASSERT_EQ(ZOLTUserSet(nullptr, last), 0);

    // Every account once in each of the four files.
    const auto passwd = nameCounts("/etc/passwd"), shadow = nameCounts("/etc/shadow"),
               smb = nameCounts("/usr/zolt/etc/private/smbpasswd"), conf = nameCounts("/etc/zoltuser.conf");
    std::set<std::string> written;
    for (const auto &[name, n] : passwd)
        if (((name[0] == 'm' || name[0] == 'c') && isdigit(static_cast<unsigned char>(name[1]))) || name == "lastone")
            written.insert(name);
    for (const auto *file : {&passwd, &shadow, &smb, &conf})
        for (const auto &[name, n] : *file) {
            EXPECT_EQ(n, 1) << name;
            EXPECT_TRUE(passwd.count(name)) << name << " has lines without a passwd line";
        }
    for (const std::string &name : written)
        EXPECT_TRUE(shadow.count(name) && smb.count(name) && conf.count(name)) << name;
    // Lists name only users that exist.
    std::map<std::string, std::set<std::string>> lists;
    for (const std::string &name : listedUsers(lists)) EXPECT_TRUE(passwd.count(name)) << name << " is listed";
    // Each worker's user reached its last name; its home folder, its group and its share list
    // went with it.
    const char *shareList[kWorkers] = {"[team]\tinvalid users=", "[team]\tread list=", "[team]\tread list=",
                                       "[team]\twrite list="};
    int kept = 0;
    for (int w = 0; w < kWorkers; ++w) {
        EXPECT_TRUE(lists[shareList[w]].count(mover(w, kRenames))) << mover(w, kRenames) << " left " << shareList[w];
        EXPECT_TRUE(passwd.count(mover(w, kRenames)));
        for (int k = 0; k < kRenames; ++k) EXPECT_FALSE(passwd.count(mover(w, k)));
        struct stat st;
        EXPECT_EQ(stat((kHomes + "/" + mover(w, kRenames)).c_str(), &st), 0) << mover(w, kRenames);
        for (int k = 0; k < kRenames; ++k) EXPECT_NE(stat((kHomes + "/" + mover(w, k)).c_str(), &st), 0) << mover(w, k);
        kept += lists["staff"].count(mover(w, kRenames));
    }
    for (const std::string &name : written) {
        struct stat st;
        EXPECT_EQ(stat((kHomes + "/" + name).c_str(), &st), 0) << "home of " << name << " lost";
    }
    printf("[ counts ] %d workers, %d calls started, %d killed, %zu users written, %d of %d renamed users still in "
           "their group\n",
           kWorkers, events, kills, written.size(), kept, kWorkers);
    EXPECT_EQ(kept, kWorkers);
    EXPECT_GT(kills, 0);
}

}  // namespace
