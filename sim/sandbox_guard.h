// Test programs that touch the appliance's fixed paths run only inside the simulated
// appliance (sim/appliance-run), never on the host.
#pragma once

namespace zolt::sim {

// True when this process runs inside the sandbox the launcher made: the marker file it
// binds holds the token it put into the environment.
bool insideSandbox();

}  // namespace zolt::sim
