// Serves the appliance's devices as a FUSE file system: a file per MTD device, md0 when the
// profile has an array, a control file for faults and a counters file. One Server, handed to FUSE
// as private data, holds the mapped image, the FaultList and the FlashChip, and every callback
// reaches it through server(). Chip accesses go through afterChipAccess, which may halt or kill
// the appliance once the chip dies or a kill budget is spent. serveAppliance maps the image, arms
// the faults, runs the loop and saves the state on exit.
#define FUSE_USE_VERSION 35
#include "flash_server.h"

#include <fcntl.h>
#include <fuse3/fuse.h>
#include <linux/fs.h>
#include <linux/major.h>
#include <linux/raid/md_u.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <fstream>
#include <memory>
#include <sstream>
#include <vector>

#include "appliance_profile.h"
#include "fault_list.h"
#include "flash_chip.h"

namespace zolt::sim {

namespace {

class RaidDevice {
public:
    explicit RaidDevice(const ApplianceProfile &p) : p_(p) {}

    int request(unsigned int cmd, void *data) const
    {
        // The array info is built from the profile on each request, and a stopped array answers
        // ENODEV.
        if (cmd == GET_ARRAY_INFO) {
            if (p_.raid == "stopped") return -ENODEV;
            mdu_array_info_t info{};
            info.major_version = 0;
            info.minor_version = 90;
            info.ctime = info.utime = static_cast<int>(std::time(nullptr));
            info.level = p_.raidLevel;
            // The size in kilobytes is capped at the largest value the int field holds.
            info.size = static_cast<int>(p_.raidSizeKb > 0x7FFFFFFF ? 0x7FFFFFFF : p_.raidSizeKb);
            info.nr_disks = static_cast<int>(p_.members.size());
            info.raid_disks = p_.raidDisks;
            info.state = p_.raid == "sync" ? 1 : 0;
            for (const RaidMember &m : p_.members) {
                // Members are counted by words in their state: "faulty" counts as failed and
                // anything else as working, and "in_sync" counts as active, otherwise "spare" as
                // spare.
                if (m.state.find("faulty") != std::string::npos) ++info.failed_disks;
                else ++info.working_disks;
                if (m.state.find("in_sync") != std::string::npos) ++info.active_disks;
                else if (m.state.find("spare") != std::string::npos) ++info.spare_disks;
            }
            info.chunk_size = 65536;
            std::memcpy(data, &info, sizeof info);
            return 0;
        }
        if (cmd == BLKGETSIZE64) {
            // A stopped array reports a size of 0 bytes.
            uint64_t bytes = p_.raid == "stopped" ? 0 : p_.raidSizeKb * 1024;
            std::memcpy(data, &bytes, sizeof bytes);
            return 0;
        }
        return -ENOTTY;
    }

private:
    // This refers to the Server's profile, which lives as long as the server.
    const ApplianceProfile &p_;
};

struct Server {
    std::string dir;
    ApplianceProfile profile;
    FaultList faults;
    uint8_t *image = nullptr;
    std::unique_ptr<FlashChip> chip;
    std::unique_ptr<RaidDevice> raid;
    bool halted = false;

    // The md0 device exists unless the profile's array is "none".
    bool hasRaid() const { return profile.raid != "none"; }
};

std::string readText(const std::string &path)
{
    std::ifstream in(path);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

// The private data is the Server given to fuse_new, which fsInit hands back.
Server &server() { return *static_cast<Server *>(fuse_get_context()->private_data); }

std::string pidNamespaceOf(pid_t pid)
{
    char target[64];
    const std::string link = "/proc/" + std::to_string(pid) + "/ns/pid";
    // The link text names the namespace, so two processes share a namespace exactly when their
    // texts are equal. An unreadable link, such as that of a process that is gone, gives an empty
    // string.
    const ssize_t n = readlink(link.c_str(), target, sizeof target);
    return n > 0 ? std::string(target, static_cast<size_t>(n)) : std::string();
}

pid_t parentOf(pid_t pid)
{
    const std::string stat = readText("/proc/" + std::to_string(pid) + "/stat");
    // The command name in parentheses may hold spaces or ')', so the fields are read after the
    // last ')': the state, then the parent pid.
    const size_t close = stat.rfind(')');
    if (close == std::string::npos) return 0;
    std::istringstream fields(stat.substr(close + 1));
    std::string state;
    pid_t parent = 0;
    fields >> state >> parent;
    return parent;
}

// The power of the appliance is gone: every process of the caller's sandbox stops at once,
// as the machine does. The sandbox's first process (the init of its pid namespace) is
// killed, which kills every process of the namespace. A caller outside any sandbox of
// ours (the emulator's own namespace) is left alone.
void haltAppliance(pid_t caller)
{
    const std::string ns = pidNamespaceOf(caller);
    // With no namespace found, or the emulator's own namespace, nothing is killed.
    if (ns.empty() || ns == pidNamespaceOf(getpid())) return;
    pid_t top = caller;
    // The walk climbs while the parent is in the same namespace. It stops below pid 1 and at a
    // parent that cannot be read, which parses as 0.
    for (pid_t up = parentOf(top); up > 1 && pidNamespaceOf(up) == ns; up = parentOf(top)) top = up;
    kill(top, SIGKILL);
}

// After a request that reached the chip: the cut that has just happened halts the
// appliance when it was armed so, and a spent "kill" budget kills its processes.
template <typename Result>
Result afterChipAccess(Result result)
{
    Server &s = server();
    // halted makes the halt happen once, though dead stays true for every later access.
    if (s.faults.dead() && s.faults.halts() && !s.halted) {
        s.halted = true;
        haltAppliance(fuse_get_context()->pid);
    }
    if (s.faults.killDue()) {
        // The budget is marked spent before the kill, so the next access does not kill again.
        s.faults.killDone();
        haltAppliance(fuse_get_context()->pid);
    }
    return result;
}

enum class Node { None, Root, Mtd, Md, Control, Counters };

Node lookup(const char *path, int &dev)
{
    Server &s = server();
    std::string p = path;
    if (p == "/") return Node::Root;
    if (p == "/control") return Node::Control;
    if (p == "/counters") return Node::Counters;
    if (p == "/md0") return s.hasRaid() ? Node::Md : Node::None;
    // Only one digit is read, so mtd0 to mtd9 are reachable.
    if (p.rfind("/mtd", 0) == 0 && p.size() == 5 && p[4] >= '0' && p[4] <= '9') {
        dev = p[4] - '0';
        return dev < s.chip->deviceCount() ? Node::Mtd : Node::None;
    }
    return Node::None;
}

int fsGetattr(const char *path, struct stat *st, fuse_file_info *)
{
    int dev = 0;
    Node n = lookup(path, dev);
    std::memset(st, 0, sizeof *st);
    st->st_nlink = 1;
    switch (n) {
    case Node::None: return -ENOENT;
    case Node::Root: st->st_mode = S_IFDIR | 0755; st->st_nlink = 2; return 0;
    // A device file's size is its window's current size. The zero timeouts set in fsInit let a
    // moved window's size show at once. The other files report size 0 and are read through direct
    // I/O anyway.
    case Node::Mtd: st->st_mode = S_IFREG | 0600; st->st_size = static_cast<off_t>(server().chip->deviceSize(dev)); return 0;
    case Node::Md: st->st_mode = S_IFREG | 0600; return 0;
    case Node::Control:
    case Node::Counters: st->st_mode = S_IFREG | 0600; return 0;
    }
    return -ENOENT;
}

int fsReaddir(const char *path, void *buf, fuse_fill_dir_t fill, off_t, fuse_file_info *, fuse_readdir_flags)
{
    if (std::string(path) != "/") return -ENOTDIR;
    Server &s = server();
    fill(buf, ".", nullptr, 0, FUSE_FILL_DIR_PLUS);
    fill(buf, "..", nullptr, 0, FUSE_FILL_DIR_PLUS);
    for (int i = 0; i < s.chip->deviceCount(); ++i) fill(buf, ("mtd" + std::to_string(i)).c_str(), nullptr, 0, FUSE_FILL_DIR_PLUS);
    if (s.hasRaid()) fill(buf, "md0", nullptr, 0, FUSE_FILL_DIR_PLUS);
    fill(buf, "control", nullptr, 0, FUSE_FILL_DIR_PLUS);
    fill(buf, "counters", nullptr, 0, FUSE_FILL_DIR_PLUS);
    return 0;
}

int fsOpen(const char *path, fuse_file_info *fi)
{
    int dev = 0;
    Node n = lookup(path, dev);
    if (n == Node::None) return -ENOENT;
    if (n == Node::Root) return -EISDIR;
    // A dead chip fails the opening of device files, while control and counters stay reachable so
    // that faults can be read or cleared.
    if (n == Node::Mtd && server().faults.dead()) return -EIO;
    // With direct I/O each read and write reaches these callbacks whatever size the file reports.
    fi->direct_io = 1;
    fi->nonseekable = 0;
    return 0;
}

// Devices ignore O_TRUNC and ftruncate, as character devices do.
int fsTruncate(const char *path, off_t, fuse_file_info *)
{
    int dev = 0;
    return lookup(path, dev) == Node::None ? -ENOENT : 0;
}

// A read of a text made afresh for each request (the files are opened with direct I/O).
int serveText(const std::string &text, char *buf, size_t size, off_t offset)
{
    // An offset at or past the text's end gives 0 (end of file).
    if (static_cast<size_t>(offset) >= text.size()) return 0;
    size_t n = std::min(size, text.size() - static_cast<size_t>(offset));
    std::memcpy(buf, text.data() + offset, n);
    return static_cast<int>(n);
}

int fsRead(const char *path, char *buf, size_t size, off_t offset, fuse_file_info *)
{
    int dev = 0;
    Server &s = server();
    switch (lookup(path, dev)) {
    case Node::Mtd: return static_cast<int>(s.chip->read(dev, static_cast<uint64_t>(offset), buf, size));
    case Node::Control: {
        std::string text = s.faults.text();
        // "dead" follows the armed faults, so a reader sees that the cut has happened.
        if (s.faults.dead()) text += "dead\n";
        return serveText(text, buf, size, offset);
    }
    case Node::Counters: return serveText(countersReport(s.chip->counters(), s.profile.timing), buf, size, offset);
    // md0 has no readable data, and its reads return end of file at once.
    case Node::Md: return 0;
    default: return -EINVAL;
    }
}

int fsWrite(const char *path, const char *buf, size_t size, off_t offset, fuse_file_info *)
{
    int dev = 0;
    Server &s = server();
    switch (lookup(path, dev)) {
    case Node::Mtd: return afterChipAccess(static_cast<int>(s.chip->write(dev, static_cast<uint64_t>(offset), buf, size)));
    case Node::Control: {
        std::string text(buf, size);
        // fuse_exit ends the loop, and serveAppliance then unmounts and saves as on any other
        // stop.
        if (text == "disconnect" || text == "disconnect\n") {
            // The device vanishes: the emulator stops serving and every access fails.
            fuse_exit(fuse_get_context()->fuse);
            return static_cast<int>(size);
        }
        // The whole write is taken as lines of fault text. Any complaint fails the write with
        // EINVAL and its reason on standard error.
        std::string why = s.faults.applyAll(text);
        if (!why.empty()) {
            std::fprintf(stderr, "flash emulator: %s\n", why.c_str());
            return -EINVAL;
        }
        return static_cast<int>(size);
    }
    case Node::Counters: {
        const std::string text(buf, size);
        // Only "reset", with or without a newline, clears the counters.
        if (text != "reset" && text != "reset\n") return -EINVAL;
        s.chip->resetCounters();
        return static_cast<int>(size);
    }
    // Writes to md0 always fail.
    case Node::Md: return -EIO;
    default: return -EINVAL;
    }
}

int fsIoctl(const char *path, unsigned int cmd, void *, fuse_file_info *, unsigned int, void *data)
{
    // A 32-bit caller (the appliance's own programs are 32-bit) is served alike: every
    // record of these requests is made of fixed-width fields, so its encoding and layout
    // are the same; a request whose 32-bit encoding differs matches nothing and gets ENOTTY.
    int dev = 0;
    Server &s = server();
    switch (lookup(path, dev)) {
    case Node::Mtd: return afterChipAccess(s.chip->request(dev, cmd, data));
    case Node::Md:
        // md0 obeys a dead chip and ioctl faults for "md0", but skips afterChipAccess, so its
        // requests never trigger a halt or a kill.
        if (s.faults.dead()) return -EIO;
        if (int err = s.faults.take(FaultKind::Ioctl, "md0")) return -err;
        return s.raid->request(cmd, data);
    default: return -ENOTTY;
    }
}

int fsFsync(const char *, int, fuse_file_info *) { return 0; }

void *fsInit(fuse_conn_info *, fuse_config *cfg)
{
    // Every file uses direct I/O, and no attribute, lookup or missing-name result is cached, so
    // each access asks these callbacks.
    cfg->direct_io = 1;
    cfg->attr_timeout = 0;
    cfg->entry_timeout = 0;
    cfg->negative_timeout = 0;
    return fuse_get_context()->private_data;
}

}  // namespace

int serveAppliance(const std::string &applianceDir, const std::string &mountPoint)
{
    // The launcher that started us may die without cleaning up: stop with it.
    prctl(PR_SET_PDEATHSIG, SIGTERM);
    // A parent pid of 1 here means the launcher ended before the death signal was set, so nothing
    // would stop this process later.
    if (getppid() == 1) return 1;

    Server s;
    s.dir = applianceDir;
    try {
        s.profile = ApplianceProfile::load(applianceDir + "/profile");
    } catch (const std::exception &e) {
        std::fprintf(stderr, "flash emulator: %s\n", e.what());
        return 1;
    }
    const std::string imagePath = applianceDir + "/flash.img";
    int fd = ::open(imagePath.c_str(), O_RDWR | O_CLOEXEC);
    struct stat st;
    // The image must exist and have exactly the chip's size, since the chip addresses it by
    // profile offsets.
    if (fd < 0 || fstat(fd, &st) != 0 || static_cast<uint64_t>(st.st_size) != s.profile.size) {
        std::fprintf(stderr, "flash emulator: %s is missing or not %u bytes long\n", imagePath.c_str(), s.profile.size);
        if (fd >= 0) ::close(fd);
        return 1;
    }
    // The shared mapping makes every change to the chip land in flash.img. The descriptor can be
    // closed because the mapping keeps the file.
    void *map = mmap(nullptr, s.profile.size, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    ::close(fd);
    if (map == MAP_FAILED) {
        std::perror("flash emulator: mmap");
        return 1;
    }
    s.image = static_cast<uint8_t *>(map);
    const std::string faultsPath = applianceDir + "/faults";
    // Faults are armed before the chip is built, so budgets from the faults file hold from the
    // first access. A bad line stops the start.
    if (std::string why = s.faults.applyAll(readText(faultsPath)); !why.empty()) {
        std::fprintf(stderr, "flash emulator: %s: %s\n", faultsPath.c_str(), why.c_str());
        return 1;
    }
    s.chip = std::make_unique<FlashChip>(s.profile, s.image, s.faults, applianceDir + "/msys-table");
    s.raid = std::make_unique<RaidDevice>(s.profile);

    fuse_operations ops{};
    ops.getattr = fsGetattr;
    ops.readdir = fsReaddir;
    ops.open = fsOpen;
    ops.truncate = fsTruncate;
    ops.read = fsRead;
    ops.write = fsWrite;
    ops.ioctl = fsIoctl;
    ops.fsync = fsFsync;
    ops.init = fsInit;

    // allow_other lets processes of other users reach the files, and default_permissions has the
    // kernel enforce the 0600 modes.
    std::vector<std::string> argText = {"zolt-flashsim", "-o", "fsname=zolt-flash,subtype=zolt-flash,allow_other,default_permissions"};
    std::vector<char *> argv;
    for (std::string &a : argText) argv.push_back(a.data());
    fuse_args args = FUSE_ARGS_INIT(static_cast<int>(argv.size()), argv.data());
    fuse *f = fuse_new(&args, &ops, sizeof ops, &s);
    fuse_opt_free_args(&args);  // (the parser keeps a copy of the arguments it was given)
    if (!f) return 1;
    int rc = 1;
    if (fuse_mount(f, mountPoint.c_str()) == 0) {
        fuse_set_signal_handlers(fuse_get_session(f));
        rc = fuse_loop(f) == 0 ? 0 : 1;
        fuse_remove_signal_handlers(fuse_get_session(f));
        fuse_unmount(f);
    }
    fuse_destroy(f);
    // After the loop ends, the table is saved, the image is flushed to its file and unmapped, and
    // the remaining faults are written back so the next start resumes with them, followed by the
    // counters.
    s.chip->saveTable();
    msync(s.image, s.profile.size, MS_SYNC);
    munmap(s.image, s.profile.size);
    std::ofstream(faultsPath, std::ios::trunc) << s.faults.text();
    std::ofstream(applianceDir + "/flash-counters", std::ios::trunc) << countersReport(s.chip->counters(), s.profile.timing);
    return rc;
}

}  // namespace zolt::sim
