/*
 * Drives a simulated appliance for system tests by composing sim/appliance-run commands, with each
 * argument single-quoted, and running them through system(). The constructor creates the appliance
 * under a fresh temporary directory, and the destructor removes both. The remaining members read
 * and write files under that directory directly, or pass it to the tool's run and fault
 * subcommands.
 */
#include "appliance.h"

#include <stdio.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <stdexcept>

namespace zolt::systest {

namespace {

// Wraps text in single quotes for the shell and turns each ' into '\'' (close, escaped quote,
// reopen), so it's becomes 'it'\''s'.
std::string quote(const std::string &text)
{
    std::string q = "'";
    for (char c : text) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return q + "'";
}

std::string joinQuoted(const std::vector<std::string> &argv)
{
    std::string cmd;
    for (const std::string &a : argv) cmd += " " + quote(a);
    return cmd;
}

// Maps a system() result to a shell-style status: the exit code, 128 plus the signal number when
// the shell was killed (SIGKILL gives 137), or -1 when no shell ran.
int statusOf(int raw)
{
    if (raw == -1) return -1;
    if (WIFEXITED(raw)) return WEXITSTATUS(raw);
    return 128 + WTERMSIG(raw);
}

}  // namespace

std::string buildDir()
{
    const char *dir = getenv("ZOLT_BUILD_DIR");
    if (!dir) throw std::runtime_error("ZOLT_BUILD_DIR is not set");
    return dir;
}

std::string applianceTool() { return std::string(ZOLT_SOURCE_DIR) + "/sim/appliance-run"; }

int shell(const std::string &cmd) { return statusOf(system(cmd.c_str())); }

Appliance::Appliance(const std::string &profile, const std::vector<std::string> &settings)
{
    char tmpl[] = "/tmp/zolt-systest.XXXXXX";
    if (!mkdtemp(tmpl)) throw std::runtime_error("mkdtemp failed");
    // The appliance sits one level below the temporary directory, so the destructor can rmdir that
    // parent after the tool has removed the appliance.
    dir_ = std::string(tmpl) + "/appliance";
    std::string cmd = "ZOLT_BUILD_DIR=" + quote(buildDir()) + " " + quote(applianceTool()) + " create " +
                      quote(dir_) + " --profile " + quote(profile) + joinQuoted(settings);
    if (shell(cmd + " >/dev/null") != 0) throw std::runtime_error("cannot create the appliance: " + cmd);
}

Appliance::~Appliance()
{
    shell(quote(applianceTool()) + " remove " + quote(dir_));
    rmdir(dir_.substr(0, dir_.rfind('/')).c_str());
}

std::string Appliance::path(const std::string &inside) const { return dir_ + inside; }

std::string Appliance::read(const std::string &inside) const
{
    std::ifstream in(path(inside), std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

void Appliance::write(const std::string &inside, const std::string &content, int mode) const
{
    const std::string p = path(inside);
    shell("mkdir -p " + quote(p.substr(0, p.rfind('/'))));
    std::ofstream(p, std::ios::binary | std::ios::trunc) << content;
    chmod(p.c_str(), static_cast<mode_t>(mode));
}

bool Appliance::exists(const std::string &inside) const
{
    struct stat st;
    // lstat is used, so a dangling symbolic link still counts as existing.
    return lstat(path(inside).c_str(), &st) == 0;
}

int Appliance::run(const std::vector<std::string> &argv, std::string *out) const
{
    char outPath[] = "/tmp/zolt-systest-out.XXXXXX";
    const int fd = mkstemp(outPath);
    if (fd < 0) return -1;
    close(fd);
    // Standard output and error both go to the temporary file, which is read back only when out is
    // given and is removed either way.
    const std::string cmd = "ZOLT_BUILD_DIR=" + quote(buildDir()) + " " + quote(applianceTool()) + " run " +
                            quote(dir_) + " --" + joinQuoted(argv) + " >" + outPath + " 2>&1";
    const int status = shell(cmd);
    if (out) {
        std::ifstream in(outPath);
        std::stringstream s;
        s << in.rdbuf();
        *out = s.str();
    }
    unlink(outPath);
    return status;
}

void Appliance::fault(const std::string &line) const
{
    if (shell(quote(applianceTool()) + " fault " + quote(dir_) + " " + quote(line)) != 0)
        throw std::runtime_error("bad fault: " + line);
}

std::string Appliance::chip() const { return read("/flash.img"); }

void Appliance::fixture(const std::string &inside, const std::string &content, int mode) const
{
    write("/fixtures" + inside, content, mode);
}

}  // namespace zolt::systest
