#!/usr/bin/env bash
# The appliance tool from outside, as a developer and the system tests use it: creating
# appliances from profiles, running commands in them, dumping and breaking their flash,
# and leaving nothing running behind.
#
#   appliance_tool_test.sh APPLIANCE_RUN      (ZOLT_BUILD_DIR names the build tree)
set -uo pipefail
tool=$1
work=$(mktemp -d "${TMPDIR:-/tmp}/appliance-tool-test.XXXXXX")
trap 'rm -rf "$work"' EXIT
passed=0 failed=0

check() {  # check NAME COMMAND...: the command must succeed
  local name=$1
  shift
  if "$@"; then passed=$((passed + 1)); else failed=$((failed + 1)); echo "FAILED: $name" >&2; fi
}
emulators_of() { pgrep -f "zolt-flashsim serve $1" >/dev/null; }
no_emulator_of() { ! emulators_of "$1"; }
no_sleeper() { ! pgrep -fx 'sleep 29.7' >/dev/null; }
run_in() { local dir=$1; shift; "$tool" run "$dir" -- "$@"; }
# A request from inside the appliance, in Python: fcntl.ioctl with a packed argument.
py_in() { local dir=$1; shift; "$tool" run "$dir" -- python3 -c "$*"; }

std=$work/std
check "create standard" "$tool" create "$std"
check "create refuses an existing appliance" bash -c "! '$tool' create '$std' 2>/dev/null"
check "create refuses an unknown profile" bash -c "'$tool' create '$work/x' --profile nonesuch 2>&1 | grep -q 'no profile nonesuch'"
check "show lists the devices" bash -c "'$tool' show '$std' | grep -q '^mtd1 *zImage *0x50040000 0x00180000'"
check "show lists the directory" bash -c "'$tool' show '$std' | grep -q '^zImage *0x50040000 0x01600000 0x00180000'"
check "dump chip is the whole chip" test "$("$tool" dump "$std" chip | wc -c)" -eq $((0x800000))
check "dump device starts with the directory" bash -c "'$tool' dump '$std' mtd7 | head -c 8 | cmp -s - <(printf 'RedBoot\0')"

# flashcp from mtd-utils, unchanged, writes a partition that is then compared from outside.
head -c 1500000 /dev/urandom >"$work/image"
check "flashcp -v on an emulated partition" "$tool" run "$std" --bind-ro "$work" -- sh -c "flashcp -v '$work/image' /dev/mtd3 >/dev/null"
check "flash written inside equals the image outside" bash -c "'$tool' dump '$std' mtd3 | head -c 1500000 | cmp -s - '$work/image'"

# The chip's counters of that run: flashcp erased the 12 blocks the image spans, programmed
# and read back its bytes, and touched no other device; the modelled time is the default
# timing's (0.5 s per block, 15 us per 16-bit word programmed, 25 ns per word read).
counts_of() { "$tool" counters "$1" | awk -v d="$2" '$1 == d { print $2, $3, $4, $5, $7 }'; }
check "counters of the flashcp run" test "$(counts_of "$std" mtd3)" = "12 12 1500000 1500000 $((12 * 500000 + 750000 * 15 + 750000 * 25 / 1000))"
check "the chip's line sums the devices" test "$(counts_of "$std" chip)" = "$(counts_of "$std" mtd3)"
check "other devices untouched" test "$(counts_of "$std" mtd1)" = "0 0 0 0 0"
check "counters are live and reset inside" run_in "$std" sh -c 'c=/run/appliance/flash-counters
  head -c 4096 /dev/mtd2 >/dev/null && grep -q "^mtd2 0 0 0 4096 " $c && echo reset >$c && grep -q "^chip 0 0 0 0 0 0$" $c'
check "a new run counts from zero" test "$(counts_of "$std" chip)" = "0 0 0 0 0"
timed=$work/timed
check "create with the chip's own timing" "$tool" create "$timed" FLASH_ERASE_US=1000 FLASH_PROGRAM_NS_PER_WORD=2000 FLASH_READ_NS_PER_WORD=100 FLASH_WORD_BYTES=4
check "flashcp on the timed chip" "$tool" run "$timed" --bind-ro "$work" -- sh -c "head -c 200000 '$work/image' >/tmp/small && flashcp -v /tmp/small /dev/mtd3 >/dev/null"
check "modelled time of the profile's timing" test "$(counts_of "$timed" mtd3)" = "2 2 200000 200000 $((2 * 1000 + 50000 * 2 + 50000 * 100 / 1000))"

# Faults armed from outside apply to the next run and are used up there.
check "an invalid fault is refused" bash -c "! '$tool' fault '$std' 'fail-erase mtd3' 2>/dev/null && [ ! -s '$std/faults' ]"
check "fault armed" "$tool" fault "$std" "fail-erase mtd3 1"
check "the armed fault fails flashcp" bash -c "! '$tool' run '$std' --bind-ro '$work' -- flashcp '$work/image' /dev/mtd3 2>/dev/null"
check "the fault is used up" test ! -s "$std/faults"
check "flashcp works again" "$tool" run "$std" --bind-ro "$work" -- flashcp "$work/image" /dev/mtd3

# A directory entry the kernel rewrote places the device at the next start, as at boot.
req23=$(python3 -c 'print(0x40000000 | 28 << 16 | ord("M") << 8 | 23)')
check "directory entry rewritten" py_in "$std" "import fcntl,os,struct; fd=os.open('/dev/mtd7',os.O_RDWR); fcntl.ioctl(fd,$req23,struct.pack('>16sIII',b'zImage',0x50040000,0x1a0000,0x1000))"
check "next run sees the new place" bash -c "[ \"\$('$tool' run '$std' -- stat -c %s /dev/mtd1)\" = $((0x1a0000)) ]"

# The command's status comes back; nothing stays running, whatever happened inside.
run_in "$std" sh -c 'exit 3'
check "exit status passes through" test $? -eq 3
run_in "$std" sh -c 'kill -9 $$'
check "a killed command's status" test $? -eq 137
check "no emulator after the runs" no_emulator_of "$std"
# A wait ends as soon as its condition holds: up to 30 s for a start on a heavily loaded
# machine, 5 s for the command to go (the command itself would end after 29.7 s).
# (A launcher killed outright cannot remove its run directory: it goes in this test's own.)
TMPDIR=$work "$tool" run "$std" -- sleep 29.7 &
launcher=$!
for _ in $(seq 300); do pgrep -fx 'sleep 29.7' >/dev/null && break; sleep 0.1; done
check "emulator runs while the command does" emulators_of "$std"
kill -KILL "$launcher"
wait "$launcher" 2>/dev/null
for _ in $(seq 300); do emulators_of "$std" || break; sleep 0.1; done
check "a killed launcher leaves no emulator" no_emulator_of "$std"
for _ in $(seq 50); do no_sleeper && break; sleep 0.1; done
check "a killed launcher leaves no command" no_sleeper

# Without /dev/fuse the tool says so and fails.
touch "$work/not-fuse"
out=$(unshare --mount --propagation private -- bash -c "mount --bind '$work/not-fuse' /dev/fuse && '$tool' run '$std' -- true" 2>&1)
check "missing /dev/fuse fails" test $? -ne 0
check "missing /dev/fuse is named" bash -c "grep -q '/dev/fuse is missing' <<<'$out'"

# RAID states, the junior model and the single-device flash.
check "create stopped array" "$tool" create "$work/stopped" --raid stopped
check "a stopped array answers ENODEV" py_in "$work/stopped" "import fcntl,os,errno
fd=os.open('/dev/md0',os.O_RDONLY)
try: fcntl.ioctl(fd,0x80480911,bytes(72))
except OSError as e: raise SystemExit(0 if e.errno==errno.ENODEV else 1)
raise SystemExit(1)"
check "create junior single disk" "$tool" create "$work/junior" --profile junior
check "junior has six partitions and no md0" run_in "$work/junior" sh -c '[ -e /dev/mtd5 ] && [ ! -e /dev/mtd6 ] && [ ! -e /dev/md0 ]'
check "junior hardware version line" bash -c "[ \"\$('$tool' run '$work/junior' -- cat /proc/sys/kernel/zolt_hw_version)\" = 'T40V+-j' ]"
check "junior settings through /bin/get_key_value" bash -c "[ \"\$('$tool' run '$work/junior' -- /bin/get_key_value /etc.defaults/zoltinfo.conf supportraid)\" = no ]"
check "create degraded array with an override" "$tool" create "$work/deg" --raid degraded RAID_SIZE_KB=1000
check "degraded members as fixtures" bash -c "'$tool' run '$work/deg' -- sh -c 'ls /sys/block/md0/md; cat /sys/block/md0/md/dev-sda2/state' | tr '\n' ' ' | grep -qx 'dev-sda2 in_sync '"
check "create single-device flash" "$tool" create "$work/msys" --profile msys
check "show names the single device" bash -c "'$tool' show '$work/msys' | grep -q 'single device'"

# The form CTest uses: a throw-away appliance per command.
check "throw-away appliance of a profile" "$tool" --profile junior -- sh -c '[ -e /dev/mtd5 ] && [ ! -e /dev/mtd6 ]'
check "throw-away appliances start fresh" "$tool" -- sh -c '[ ! -e /etc/left-behind ] && touch /etc/left-behind'
check "throw-away appliances start fresh (again)" "$tool" -- sh -c '[ ! -e /etc/left-behind ]'

check "remove" "$tool" remove "$work/msys"
check "removed" test ! -e "$work/msys"
mkdir "$work/plain"
check "remove refuses what is not an appliance" bash -c "! '$tool' remove '$work/plain' 2>/dev/null && [ -d '$work/plain' ]"

echo "$passed passed, $failed failed"
[ "$failed" -eq 0 ]
