#!/usr/bin/env bash
# Runs the appliance network check of net_test in an appliance whose profile asks for two
# ports, one of them a gigabit port with a jumbo MTU (its speed from a fixture).
#   net_ports.sh [RUNNER...] NET_TEST     (RUNNER: the emulator of a build for another machine)
set -euo pipefail
test_program=("$@")
tool=$(cd "$(dirname "$0")/../.." && pwd)/sim/appliance-run
work=$(mktemp -d "${TMPDIR:-/tmp}/zolt-net-ports.XXXXXX")
trap '[ -d "$work/appliance" ] && "$tool" remove "$work/appliance"; rm -rf "$work"' EXIT

"$tool" create "$work/appliance" NET_PORTS='"eth0 eth1"' NET_ETH0_MTU=9000 NET_ETH0_ADDR=192.168.1.20/24 \
  NET_ETH1_LINK=down >/dev/null
mkdir -p "$work/appliance/fixtures/sys/class/net/eth0"
echo 1000 >"$work/appliance/fixtures/sys/class/net/eth0/speed"
echo full >"$work/appliance/fixtures/sys/class/net/eth0/duplex"
"$tool" run "$work/appliance" -- "${test_program[@]}" --gtest_filter='NetOfTheAppliance.*' --gtest_brief=1
