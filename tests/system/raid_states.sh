#!/usr/bin/env bash
# Runs the appliance checks of raid_test in appliances whose md0 is in sync, degraded,
# crashed, not running and absent, in a RAID 5 of old IDE disks with a member in error, and
# in a junior appliance (known by its hardware version only).
#   raid_states.sh [RUNNER...] RAID_TEST     (RUNNER: the emulator of a build for another machine)
set -euo pipefail
test_program=("$@")
tool=$(cd "$(dirname "$0")/../.." && pwd)/sim/appliance-run
work=$(mktemp -d "${TMPDIR:-/tmp}/zolt-raid-states.XXXXXX")
trap 'for d in "$work"/*/; do [ -d "$d" ] && "$tool" remove "${d%/}"; done; rm -rf "$work"' EXIT

# check NAME "RESULT STATUS" CREATE-ARGUMENTS...
check() {
  local name=$1 expect=$2 filter='RaidOfTheAppliance.*:JuniorOfTheAppliance.*'
  shift 2
  # Without a running array there is no request to refuse.
  [ "${expect%% *}" = 1 ] || filter="$filter-RaidOfTheAppliance.ARefusedRequestFails"
  "$tool" create "$work/$name" "$@" >/dev/null
  ZOLT_EXPECT_RAID=$expect ZOLT_EXPECT_JUNIOR=${junior:-0} "$tool" run "$work/$name" -- "${test_program[@]}" --gtest_filter="$filter" \
    --gtest_brief=1 || { echo "raid_states: the appliance with md0 $name failed" >&2; exit 1; }
}

# The array's geometry is named outright: the emulator reads the profile as plain text.
mirror=(RAID_LEVEL=1 RAID_DISKS=2 RAID_SIZE_KB=2490176)
check sync "1 1" --raid sync "${mirror[@]}"
check degraded "1 2" --raid degraded "${mirror[@]}"
check crashed "1 3" --raid crashed "${mirror[@]}"
check stopped "0 0" --raid stopped "${mirror[@]}"
check none "-1 0" --raid none
check raid5-error "1 3" --raid sync RAID_LEVEL=5 RAID_DISKS=3 RAID_SIZE_KB=4980352 RAID_MEMBERS='"hda2 hdb2 hdc2"' \
  RAID_MEMBER_STATES='"in_sync in_sync error"' RAID_MEMBER_SLOTS='"0 1 2"'
junior=1 check junior "-1 0" --profile junior
