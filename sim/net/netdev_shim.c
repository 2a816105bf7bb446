/* Interface requests this machine's kernel cannot answer: it has no bonding driver, so no
 * interface carries the bond flags (IFF_MASTER, IFF_SLAVE), and its veth ports report no
 * Ethernet speed an appliance port has. Inside the simulated appliance /sys holds only
 * fixtures, laid out as the kernel's own attribute files:
 *
 *   /sys/class/net/<name>/flags    interface flags, "0x1443"    -> SIOCGIFFLAGS
 *   /sys/class/net/<name>/speed    link speed in Mbit/s, "1000" -> SIOCETHTOOL ETHTOOL_GSET
 *   /sys/class/net/<name>/duplex   "full" or "half"             -> (with speed)
 *
 * When the file is there its value is the answer; everything else goes to the kernel.
 * The launcher preloads it, next to the kernel-call shim, into every program it runs. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <errno.h>
#include <linux/ethtool.h>
#include <linux/sockios.h>
#include <net/if.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/ioctl.h>

typedef int (*ioctl_function)(int, unsigned long, ...);

static int next_ioctl(int fd, unsigned long request, void *arg)
{
    static ioctl_function next;
    if (!next) next = (ioctl_function)dlsym(RTLD_NEXT, "ioctl");
    if (!next) {
        errno = ENOSYS;
        return -1;
    }
    return next(fd, request, arg);
}

/* The first line of /sys/class/net/<name>/<attribute> into value; 0 when there is none. */
static int read_attribute(const struct ifreq *request, const char *attribute, char *value, size_t size)
{
    char name[IFNAMSIZ];
    memcpy(name, request->ifr_name, IFNAMSIZ);
    name[IFNAMSIZ - 1] = '\0';
    if (!name[0] || strchr(name, '/')) return 0;
    char path[96];
    snprintf(path, sizeof path, "/sys/class/net/%s/%s", name, attribute);
    FILE *in = fopen(path, "re");
    if (!in) return 0;
    const int found = fgets(value, (int)size, in) != NULL;
    fclose(in);
    return found;
}

static int answer_flags(struct ifreq *request)
{
    char value[32];
    if (!read_attribute(request, "flags", value, sizeof value)) return -2;
    request->ifr_flags = (short)strtol(value, NULL, 0);
    return 0;
}

static int answer_link_settings(int fd, struct ifreq *request)
{
    struct ethtool_cmd *settings = (struct ethtool_cmd *)request->ifr_data;
    char speed[32], duplex[32] = "";
    if (!settings || settings->cmd != ETHTOOL_GSET || !read_attribute(request, "speed", speed, sizeof speed)) return -2;
    read_attribute(request, "duplex", duplex, sizeof duplex);
    if (next_ioctl(fd, SIOCETHTOOL, request) != 0) {
        memset(settings, 0, sizeof *settings);
        settings->cmd = ETHTOOL_GSET;
    }
    ethtool_cmd_speed_set(settings, (unsigned)strtoul(speed, NULL, 10));
    settings->duplex = strncmp(duplex, "full", 4) == 0 ? DUPLEX_FULL
                       : strncmp(duplex, "half", 4) == 0 ? DUPLEX_HALF
                                                         : DUPLEX_UNKNOWN;
    return 0;
}

int ioctl(int fd, unsigned long request, ...)
{
    va_list args;
    va_start(args, request);
    void *arg = va_arg(args, void *);
    va_end(args);
    int answer = -2;
    if (arg && request == SIOCGIFFLAGS) answer = answer_flags(arg);
    if (arg && request == SIOCETHTOOL) answer = answer_link_settings(fd, arg);
    return answer == -2 ? next_ioctl(fd, request, arg) : answer;
}
