// zolt-flashsim: the flash emulator of the simulated appliance and its image tools.
// appliance-run drives it; see the README for the appliance directory it works on.
//
//   zolt-flashsim init DIR         build DIR/flash.img from DIR/profile
//   zolt-flashsim serve DIR MNT    serve DIR's devices as a FUSE file system at MNT
//   zolt-flashsim show DIR         print the chip, the devices and the FIS directory
//   zolt-flashsim dump DIR WHAT    write "chip" or a device ("mtd3") to standard output
//   zolt-flashsim fault DIR LINE   check one fault line (exit 0 when it is valid)
#include <cstdio>
#include <exception>
#include <string>

#include "fault_list.h"
#include "flash_image.h"
#include "flash_server.h"

int main(int argc, char **argv)
{
    const std::string cmd = argc > 1 ? argv[1] : "";
    try {
        if (cmd == "init" && argc == 3) return zolt::sim::initImage(argv[2]);
        if (cmd == "serve" && argc == 4) return zolt::sim::serveAppliance(argv[2], argv[3]);
        if (cmd == "show" && argc == 3) return zolt::sim::showImage(argv[2]);
        if (cmd == "dump" && argc == 4) return zolt::sim::dumpImage(argv[2], argv[3]);
        if (cmd == "fault" && argc == 4) {
            zolt::sim::FaultList check;
            std::string why = check.apply(argv[3]);
            if (why.empty()) return 0;
            std::fprintf(stderr, "fault: %s\n", why.c_str());
            return 2;
        }
    } catch (const std::exception &e) {
        std::fprintf(stderr, "zolt-flashsim %s: %s\n", cmd.c_str(), e.what());
        return 1;
    }
    std::fprintf(stderr, "usage: zolt-flashsim init|serve|show|dump|fault DIR [ARG]\n");
    return 2;
}
