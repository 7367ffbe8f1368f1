#!/usr/bin/env bash
# Runs one scenario of tests/vm in a QEMU test machine and hands back its result:
#   scripts/vm/run.sh SCENARIO [--build DIR] [--out DIR] [--accel auto|kvm|tcg] [--timeout S] [--ports N]
# It builds the initramfs (kernel from kernel.sh, the build's velmira-cli), boots it,
# waits for power-off and leaves in the output folder (default BUILD/vm/SCENARIO):
#   console.log   the machine's console (kernel messages and init's lines)
#   results/      what the scenario saved: scenario.log (its output), dmesg.txt, exit-code, ...
# The exit code is the scenario's; 124 when the machine did not power off in time, 2
# when it could not run. KVM is used when /dev/kvm works; with --accel auto a machine
# where KVM does not get the kernel to init in time (nested KVM can hang the guest) is
# remembered and booted under TCG.
set -euo pipefail
repo=$(cd "$(dirname "$0")/../.." && pwd)
scenario=${1:?usage: run.sh SCENARIO [--build DIR] [--out DIR] [--accel auto|kvm|tcg] [--timeout S]}
shift
build=$repo/build
out=
accel=${VELMIRA_VM_ACCEL:-auto}
timeout=${VELMIRA_VM_TIMEOUT:-240}
ports=4
while [ $# -gt 0 ]; do
  case $1 in
    --build) build=$2; shift 2 ;;
    --out) out=$2; shift 2 ;;
    --accel) accel=$2; shift 2 ;;
    --timeout) timeout=$2; shift 2 ;;
    --ports) ports=$2; shift 2 ;;
    *) echo "run.sh: unknown option $1" >&2; exit 2 ;;
  esac
done
build=$(cd "$build" && pwd)
out=${out:-$build/vm/$scenario}
cache=${VELMIRA_VM_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/velmira-vm}
mkdir -p "$out" "$cache"
out=$(cd "$out" && pwd)
rm -rf "$out/results" "$out/console.log" "$out/results.b64"

if [ ! -f "$repo/tests/vm/$scenario.sh" ]; then
  echo "run.sh: no scenario tests/vm/$scenario.sh" >&2
  exit 2
fi
kernel=$("$repo/scripts/vm/kernel.sh")
initramfs=$out/initramfs.cpio
"$repo/scripts/vm/build-initramfs.sh" "$kernel" "$build" "$initramfs"

kvm_works() { [ -r /dev/kvm ] && [ -w /dev/kvm ] && [ -e "$(command -v qemu-system-x86_64)" ]; }
verdict_file=$cache/kvm-verdict
case $accel in
  kvm) use=kvm ;;
  tcg) use=tcg ;;
  auto)
    use=tcg
    if kvm_works && [ "$(cat "$verdict_file" 2> /dev/null)" != hangs ]; then use=kvm; fi ;;
  *) echo "run.sh: --accel takes auto, kvm or tcg" >&2; exit 2 ;;
esac

boot() {  # accel
  local cpu=max
  [ "$1" = kvm ] && cpu=host
  rm -f "$out/console.log" "$out/results.b64"
  qemu-system-x86_64 -machine q35,accel="$1" -cpu "$cpu" -smp 2 -m 2048 \
    -nodefaults -no-user-config -display none -no-reboot \
    -serial file:"$out/console.log" -serial file:"$out/results.b64" \
    -kernel "$kernel/vmlinux" -initrd "$initramfs" \
    -append "console=ttyS0 loglevel=4 panic=-1 oops=panic mitigations=off velmira.scenario=$scenario velmira.ports=$ports" &
  qemu=$!
}

start=$(date +%s.%N)
boot "$use"
if [ "$accel" = auto ] && [ "$use" = kvm ] && [ ! -f "$verdict_file" ]; then
  # The first KVM boot on this machine: init must speak within 30 s.
  for _ in $(seq 1 60); do
    grep -q 'velmira-vm: init' "$out/console.log" 2> /dev/null && break
    kill -0 "$qemu" 2> /dev/null || break
    sleep 0.5
  done
  if grep -q 'velmira-vm: init' "$out/console.log" 2> /dev/null; then
    echo works > "$verdict_file"
  else
    echo "run.sh: the kernel does not reach init under KVM on this machine; using TCG from now on" >&2
    echo hangs > "$verdict_file"
    kill "$qemu" 2> /dev/null || true
    wait "$qemu" 2> /dev/null || true
    use=tcg
    start=$(date +%s.%N)
    boot tcg
  fi
fi

rc=0
elapsed=0
while kill -0 "$qemu" 2> /dev/null; do
  if [ "$elapsed" -ge "$((timeout * 2))" ]; then
    echo "run.sh: the machine did not power off within $timeout s" >&2
    kill "$qemu" 2> /dev/null || true
    rc=124
    break
  fi
  sleep 0.5
  elapsed=$((elapsed + 1))
done
wait "$qemu" 2> /dev/null || true
seconds=$(awk -v a="$start" -v b="$(date +%s.%N)" 'BEGIN { printf "%.1f", b - a }')

mkdir -p "$out/results"
if [ -s "$out/results.b64" ] && grep -q velmira-results-end "$out/results.b64"; then
  sed -n '/velmira-results-begin/,/velmira-results-end/p' "$out/results.b64" | sed '1d;$d' | tr -d '\r' |
    base64 -d | tar -C "$out/results" -xz
fi
if [ "$rc" -eq 0 ]; then
  if [ -f "$out/results/exit-code" ]; then
    rc=$(cat "$out/results/exit-code")
  else
    echo "run.sh: the machine sent back no result" >&2
    rc=2
  fi
fi
printf '%s\n' "$seconds" > "$out/boot-to-poweroff-seconds"
echo "vm: $scenario: exit $rc, ${seconds} s boot to power-off ($use); console log $out/console.log, results $out/results"
exit "$rc"
