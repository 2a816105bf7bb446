// The user database shared by several processes: creations under the lock are never lost,
// and writers killed at any point (placed by what they have done, not by time) lose no
// finished change and leave no account half in the files.
#include <poll.h>
#include <signal.h>
#include <stdio.h>
#include <string.h>
#include <sys/wait.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <iostream>
#include <memory>
#include <random>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <zolt/bdb.h>
#include <zolt/error.h>
#include <zolt/group.h>
#include <zolt/lock.h>
#include <zolt/user.h>

#include "account_fixture.h"
#include "kill_point.h"
#include "test_support.h"

using namespace zolt::test;

namespace {

// Creates one user under the exclusive user lock, the way user administration does.
// 0, or the step that failed.
int createLocked(const std::string &name)
{
    int waits = 0;
    while (ErrSLIBFileLock(SLIB_LOCK_PW | SLIB_LOCK_EX, 5) != 0)
        if (++waits == 12) return 2;
    int result = 3;
    if (ZOLTUSERDB *db = ZOLTUserDBOpen()) {
        ZOLTUSER *user = nullptr;
        const int uid = ZOLTUserGetFreeUid(db);
        const int32_t current = uid;
        if (uid < 0) result = 4;
        else if (ZOLTUserAlloc(&user, name.c_str(), "pw", uid, -1, "", "", "", nullptr) != 0 ||
                 ZOLTUserDBSet(db, nullptr, 0, user) != 0)
            result = 5;
        else if (ZOLTBDbSet(db->pPWDUID, "#CURRENT_UID", 12, &current, sizeof current) != 0 || ZOLTUserDBDump(db) != 0)
            result = 6;
        else
            result = 0;
        free(user);
        ZOLTUserDBClose(db);
    }
    if (SLIBFileUnlock(SLIB_LOCK_PW) != 0) return 7;
    return result;
}

std::vector<std::string> lines(const std::string &text)
{
    std::vector<std::string> out;
    size_t start = 0;
    for (size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1) out.push_back(text.substr(start, end - start));
    EXPECT_EQ(start, text.size()) << "a file ends in the middle of a line";
    return out;
}

// The names of an account file (the text before the first colon of each account line).
std::set<std::string> names(const std::string &path)
{
    std::set<std::string> out;
    for (const std::string &line : lines(readFile(path)))
        if (!line.empty() && line[0] != '#') out.insert(line.substr(0, line.find(':')));
    return out;
}

int fieldCount(const std::string &line) { return static_cast<int>(std::count(line.begin(), line.end(), ':')) + 1; }

TEST(AccountStress, CreationsFromSeveralProcessesAreNeverLost)
{
    installAccounts();
    ASSERT_EQ(SLIBFileLockCheckDir(), 0);
    constexpr int kProcesses = 4, kUsers = 50;
    std::vector<pid_t> children;
    for (int p = 0; p < kProcesses; ++p)
        children.push_back(startChild([p] {
            for (int i = 0; i < kUsers; ++i)
                if (const int step = createLocked("p" + std::to_string(p) + "u" + std::to_string(i))) return step;
            return 0;
        }));
    for (pid_t child : children) EXPECT_EQ(waitChild(child), 0);

    const size_t before = names("/etc/passwd").size() - kProcesses * kUsers;
    EXPECT_EQ(before, 7u);
    for (const char *path : {"/etc/passwd", "/etc/shadow"}) EXPECT_EQ(names(path).size(), 7u + kProcesses * kUsers) << path;
    EXPECT_EQ(names("/usr/zolt/etc/private/smbpasswd").size(), 5u + kProcesses * kUsers);
    EXPECT_EQ(names("/etc/zoltuser.conf").size(), 2u + kProcesses * kUsers);
    EXPECT_EQ(ZOLTUserTotalNum(ZOLT_USER_LOCAL), 5 + kProcesses * kUsers);
    std::set<std::string> uids;
    for (const std::string &line : lines(readFile("/etc/passwd"))) uids.insert(line.substr(line.find(':', line.find(':') + 1)));
    EXPECT_EQ(uids.size(), 7u + kProcesses * kUsers) << "two users got the same uid";
}

// ---- Writers killed at any point ----

// One step of a writer, reported to the parent before it starts ('B') and once it is
// finished ('D'); a step killed in between may or may not have taken effect.
struct Step {
    char phase;
    char kind;  // 'c' create a, 'd' delete a, 'r' rename a to b, 'p' new password of a
    char a[24];
    char b[24];
};

// Runs one step under the user lock, the way user administration does.
int runStep(const Step &step)
{
    if (step.kind == 'p') {
        ZOLTUSER *user = nullptr;
        if (ZOLTUserAlloc(&user, step.a, "", 0, 0, "", "", "", nullptr) != 0) return 20;
        const char *encrypted = "$1$xy$0123456789abcdefghijkl", *lm = "AAD3B435B51404EEAAD3B435B51404EE",
                   *nt = "31D6CFE0D16AE931B73C59D7E0C089C0";
        // The change takes the user lock itself, waiting its own five seconds: on a slow
        // machine (an emulated one) six writers can hold it longer, so a lock that could not
        // be had is asked for again, as the other steps do.
        int result = -1;
        for (int waits = 0; waits < 12; ++waits) {
            result = ZOLTUserSetPasswd(&user, &encrypted, &lm, &nt, 1);
            if (result == 0 || SLIBErrorGet() != SLIB_E_LOCK) break;
        }
        free(user);
        if (result == 0) return 0;
        fprintf(stderr, "password change of %s failed: error 0x%04X\n", step.a, SLIBErrorGet());
        return 21;
    }
    if (step.kind == 'c') return createLocked(step.a);
    int waits = 0;
    while (ErrSLIBFileLock(SLIB_LOCK_PW | SLIB_LOCK_EX, 5) != 0)
        if (++waits == 12) return 22;
    int result = 23;
    if (ZOLTUSERDB *db = ZOLTUserDBOpen()) {
        std::string key = step.a;
        std::transform(key.begin(), key.end(), key.begin(), ::toupper);
        ZOLTUSER *user = nullptr;
        if (step.kind == 'd') {
            result = ZOLTUserDBDelete(db, key.c_str()) == 0 && ZOLTUserDBDump(db) == 0 ? 0 : 24;
        } else if (ZOLTUserDBGet(db, key.c_str(), &user) == 0) {
            ZOLTUSER *renamed = nullptr;
            result = ZOLTUserAlloc(&renamed, step.b, user->szPasswd, user->uid, user->gid, "", "", "", nullptr) == 0 &&
                             ZOLTUserDBSet(db, key.c_str(), static_cast<int>(key.size()), renamed) == 0 &&
                             ZOLTUserDBDump(db) == 0
                         ? 0
                         : 25;
            free(renamed);
        }
        free(user);
        ZOLTUserDBClose(db);
    }
    return SLIBFileUnlock(SLIB_LOCK_PW) == 0 ? result : 26;
}

// What the parent knows of one writer's names: those that certainly exist, and those a
// killed step may have left either way.
struct WriterModel {
    std::set<std::string> present, uncertain, gone;
    int next = 0;
};

// One life of a writer: up to six steps on its own names, killed at a chosen count of its
// renames, syncs, removals and page writes. Between steps it sometimes makes the group
// cache be rebuilt, which reads the user set without holding the user lock.
int writerLife(int slot, WriterModel model, unsigned seed, int report)
{
    std::mt19937 random(seed);
    killAtCall(kKillAny, 1 + static_cast<long>(random() % 200));
    for (int i = 0; i < 6; ++i) {
        Step step{'B', 'c', {}, {}};
        const std::vector<std::string> names(model.present.begin(), model.present.end());
        const unsigned choice = names.size() < 2 ? 0 : random() % 4;
        const std::string fresh = "w" + std::to_string(slot) + "n" + std::to_string(model.next);
        const std::string some = names.empty() ? "" : names[random() % names.size()];
        step.kind = "cdrp"[choice];
        snprintf(step.a, sizeof step.a, "%s", choice == 0 ? fresh.c_str() : some.c_str());
        snprintf(step.b, sizeof step.b, "%s", fresh.c_str());
        if (write(report, &step, sizeof step) != sizeof step) return 30;
        if (random() % 3 == 0) {
            for (const char *suffix : {".name.0942", ".id.0942", ".desc.0942"})
                unlink((std::string("/tmp/.db.group") + suffix).c_str());
            ZOLTGROUP *group = nullptr;
            if (ZOLTGroupGet("staff", &group) != 0) return 31;
            free(group);
        }
        if (const int failed = runStep(step)) return failed;
        step.phase = 'D';
        if (write(report, &step, sizeof step) != sizeof step) return 32;
        if (step.kind == 'c' || step.kind == 'r') ++model.next;
        if (step.kind == 'd' || step.kind == 'r') model.present.erase(step.a);
        if (step.kind == 'c' || step.kind == 'r') model.present.insert(step.kind == 'c' ? step.a : step.b);
    }
    return 0;
}

// What a finished or interrupted step does to the model.
void apply(WriterModel &model, const Step &step, bool finished)
{
    const bool renames = step.kind == 'r', creates = step.kind == 'c';
    if (creates || renames) ++model.next;
    if (!finished) {
        if (step.kind != 'p') model.present.erase(step.a);
        if (step.kind != 'p') model.uncertain.insert(step.a);
        if (renames) model.uncertain.insert(step.b);
        return;
    }
    if (step.kind == 'd' || renames) {
        model.present.erase(step.a);
        model.gone.insert(step.a);
    }
    if (creates) model.present.insert(step.a);
    if (renames) model.present.insert(step.b);
}

TEST(AccountStress, WritersKilledAnywhereLoseNoFinishedChangeAndLeaveNoHalfAccount)
{
    installAccounts();
    ASSERT_EQ(SLIBFileLockCheckDir(), 0);
    constexpr int kWriters = 6, kKillsWanted = 420;
    struct Life {
        pid_t pid = 0;
        int fd = -1;
        std::string received;
    };
    std::vector<WriterModel> models(kWriters);
    std::vector<Life> lives(kWriters);
    int kills = 0, finished = 0, interrupted = 0, started = 0;
    auto start = [&](int slot) {
        int fds[2];
        ASSERT_EQ(pipe(fds), 0);
        const unsigned seed = 1000u * static_cast<unsigned>(slot) + static_cast<unsigned>(started++);
        const WriterModel model = models[slot];
        lives[slot].pid = startChild([&, slot, seed, model] {
            close(fds[0]);
            return writerLife(slot, model, seed, fds[1]);
        });
        close(fds[1]);
        lives[slot].fd = fds[0];
        lives[slot].received.clear();
    };
    for (int slot = 0; slot < kWriters; ++slot) start(slot);
    for (int running = kWriters; running > 0;) {
        std::vector<pollfd> polled;
        for (const Life &life : lives)
            if (life.fd >= 0) polled.push_back({life.fd, POLLIN, 0});
        ASSERT_GT(poll(polled.data(), polled.size(), -1), 0);
        for (const pollfd &p : polled) {
            if (!p.revents) continue;
            const int slot = static_cast<int>(std::find_if(lives.begin(), lives.end(), [&](const Life &l) { return l.fd == p.fd; }) - lives.begin());
            Life &life = lives[slot];
            char buf[4096];
            const ssize_t n = read(life.fd, buf, sizeof buf);
            if (n > 0) {
                life.received.append(buf, static_cast<size_t>(n));
                continue;
            }
            close(life.fd);
            life.fd = -1;
            int status = 0;
            ASSERT_EQ(waitpid(life.pid, &status, 0), life.pid);
            ASSERT_EQ(life.received.size() % sizeof(Step), 0u);
            for (size_t at = 0; at < life.received.size(); at += sizeof(Step)) {
                Step step;
                memcpy(&step, life.received.data() + at, sizeof step);
                if (step.phase == 'D') continue;
                const bool done = at + sizeof step < life.received.size();
                apply(models[slot], step, done);
                done ? ++finished : ++interrupted;
                if (done) at += sizeof step;  // its 'D'
            }
            if (WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) ++kills;
            else ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "writer " << slot << " ended with " << status;
            if (kills < kKillsWanted) start(slot);
            else --running;
        }
    }
    std::cout << "writers: " << kWriters << ", lives: " << started << ", SIGKILLs: " << kills << ", steps finished: " << finished
              << ", steps killed: " << interrupted << "\n";
    EXPECT_GE(kills, kKillsWanted);

    // The next holder of the lock settles and rebuilds; then every account is whole in every
    // file and every finished change is there.
    ASSERT_EQ(runInChild([] { return createLocked("after"); }), 0);
    const std::set<std::string> passwd = names("/etc/passwd");
    EXPECT_EQ(names("/etc/shadow"), passwd);
    std::set<std::string> smb = names("/usr/zolt/etc/private/smbpasswd");
    for (const char *system : {"root", "smmsp"}) smb.insert(system);
    EXPECT_EQ(smb, passwd);
    for (const std::string &name : names("/etc/zoltuser.conf")) EXPECT_TRUE(passwd.count(name)) << name;
    for (const std::string &line : lines(readFile("/etc/passwd"))) EXPECT_EQ(fieldCount(line), 7) << line;
    for (const std::string &line : lines(readFile("/etc/shadow"))) EXPECT_EQ(fieldCount(line), 9) << line;
    std::set<std::string> known = names("/etc/passwd");
    for (const char *fixture : {"root", "smmsp", "admin", "guest", "alice", "Bob", "carol", "after"}) known.erase(fixture);
    for (const WriterModel &model : models) {
        for (const std::string &name : model.present) {
            EXPECT_TRUE(passwd.count(name)) << name << ": a finished change was lost";
            ZOLTUSER *user = nullptr;
            EXPECT_EQ(ZOLTUserGet(name.c_str(), &user), 0) << name;
            free(user);
            known.erase(name);
        }
        for (const std::string &name : model.gone) {
            if (!model.uncertain.count(name) && !model.present.count(name)) {
                EXPECT_FALSE(passwd.count(name)) << name << ": a finished delete or rename came back";
            }
        }
        for (const std::string &name : model.uncertain) known.erase(name);
    }
    EXPECT_TRUE(known.empty()) << "accounts nobody made: " << *known.begin();
}

}  // namespace
