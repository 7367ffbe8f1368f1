#!/usr/bin/env bash
# Builds the test machine's initramfs (an uncompressed cpio, quickest to unpack under
# emulation) from the kernel folder of kernel.sh and a build of the station:
#   build-initramfs.sh KERNEL_DIR BUILD_DIR OUT.cpio
# It holds busybox, the USB, SCSI and gadget modules with their dependencies,
# velmira-cli (stripped) with the shared libraries it loads, fsck.fat and mkfs.fat, the station's
# data folder at the path the build expects it, and the scenarios of tests/vm.
set -euo pipefail
kernel=$1
build=$2
out=$3
repo=$(cd "$(dirname "$0")/../.." && pwd)
version=$(cat "$kernel/version")
root=$(mktemp -d)
trap 'rm -rf "$root"' EXIT
chmod 755 "$root"

mkdir -p "$root"/{bin,sbin,etc,proc,sys,dev,tmp,run,results,lib64,vm,opt/velmira/bin}
cp /bin/busybox "$root/bin/busybox"
ln -s busybox "$root/bin/sh"
cp "$repo/scripts/vm/init" "$root/init"
chmod +x "$root/init"
printf "root:x:0:0:root:/:/bin/sh\nnobody:x:65534:65534:nobody:/:/bin/sh\n" > "$root/etc/passwd"
printf "root:x:0:\nnogroup:x:65534:\n" > "$root/etc/group"

# Modules: the ones the machine loads and everything they depend on.
modules=(configfs libcomposite usb_f_fs dummy_hcd usb-storage sd_mod sg vfat nls_cp437 nls_ascii loop scsi_debug)
moddir=lib/modules/$version
mkdir -p "$root/$moddir"
for m in "${modules[@]}"; do
  modprobe -d "$kernel/root" -S "$version" --show-depends "$m" | awk '$1 == "insmod" { print $2 }'
done | sort -u | while read -r path; do
  rel=${path#"$kernel/root/"}
  mkdir -p "$root/$(dirname "$rel")"
  cp "$path" "$root/$rel"
done
cp "$kernel/root/$moddir"/modules.{order,builtin,builtin.modinfo} "$root/$moddir/"
depmod -b "$root" "$version"

# Programs and the shared libraries they load (copied where the loader looks).
copy_program() {  # source target
  cp "$1" "$2"
  ldd "$1" | awk '/=>/ { print $3 } /^\t\/lib/ { print $1 }' | while read -r lib; do
    [ -f "$lib" ] || continue
    mkdir -p "$root/$(dirname "$lib")"
    [ -f "$root/$lib" ] || cp -L "$lib" "$root/$lib"
  done
}
strip -o "$root/opt/velmira/bin/velmira-cli" "$build/src/cli/velmira-cli"
copy_program "$root/opt/velmira/bin/velmira-cli" "$root/opt/velmira/bin/velmira-cli.tmp"
mv "$root/opt/velmira/bin/velmira-cli.tmp" "$root/opt/velmira/bin/velmira-cli"
for tool in fsck.fat mkfs.fat; do
  copy_program "$(command -v "$tool" || echo "/sbin/$tool")" "$root/sbin/$tool"
done
mkdir -p "$root/lib64"
[ -e "$root/lib64/ld-linux-x86-64.so.2" ] || cp -L /lib64/ld-linux-x86-64.so.2 "$root/lib64/"

# The station finds its shipped files at the source path it was built from.
mkdir -p "$root/$repo"
cp -r "$repo/data" "$root/$repo/data"
cp -r "$repo/tests/vm" "$root/vm/tests"
echo "$repo/data" > "$root/vm/data-path"

(cd "$root" && find . | LC_ALL=C sort | cpio -o -H newc --quiet) > "$out"
