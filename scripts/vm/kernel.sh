#!/usr/bin/env bash
# Prints the folder of an unpacked Debian kernel for the test machine, fetching and
# preparing it on first use: the package from Debian's archive (apt-get download) into
# the cache folder, unpacked, its modules.dep made with depmod (the package ships none),
# and the kernel image decompressed (vmlinux boots faster than the compressed image
# under emulation). Once the cache holds a kernel it runs offline.
#   VELMIRA_VM_CACHE  cache folder (default ~/.cache/velmira-vm)
set -euo pipefail
cache=${VELMIRA_VM_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/velmira-vm}
mkdir -p "$cache"

ready=$(ls -d "$cache"/kernel-*/ready 2>/dev/null | sort -V | tail -n 1 || true)
if [ -n "$ready" ]; then
  dirname "$ready"
  exit 0
fi

deb=$(ls "$cache"/linux-image-*-amd64_*.deb 2>/dev/null | grep -v -- '-dbg' | sort -V | tail -n 1 || true)
if [ -z "$deb" ]; then
  package=$(apt-cache depends linux-image-amd64 2>/dev/null | awk '/Depends: linux-image-[0-9]/ { print $2; exit }')
  if [ -z "$package" ]; then
    echo "kernel.sh: no kernel package known to apt (run apt-get update once, online)" >&2
    exit 1
  fi
  echo "kernel.sh: fetching $package into $cache" >&2
  (cd "$cache" && apt-get download "$package" >&2)
  deb=$(ls "$cache"/"$package"_*.deb | sort -V | tail -n 1)
fi

version=$(dpkg-deb -f "$deb" Package | sed 's/^linux-image-//')
dir=$cache/kernel-$version
rm -rf "$dir"
mkdir -p "$dir/root"
dpkg-deb -x "$deb" "$dir/root"
depmod -b "$dir/root" "$version"

# The compressed image is a small decompressor in front of the kernel's xz (or other)
# stream: find the stream and decompress it, keeping the first that gives an ELF file.
image="$dir/root/boot/vmlinuz-$version"
extract() {  # magic-bytes command...
  local magic=$1
  shift
  local offset
  for offset in $(LC_ALL=C grep -obUaP "$magic" "$image" | cut -d: -f1); do
    if tail -c +"$((offset + 1))" "$image" | "$@" > "$dir/vmlinux.part" 2> /dev/null ||
       [ -s "$dir/vmlinux.part" ]; then
      if [ "$(head -c 4 "$dir/vmlinux.part" | od -An -tx1 | tr -d ' ')" = 7f454c46 ]; then
        mv "$dir/vmlinux.part" "$dir/vmlinux"
        return 0
      fi
    fi
  done
  rm -f "$dir/vmlinux.part"
  return 1
}
extract '\xfd7zXZ\x00' xz -dc || extract '\x28\xb5\x2f\xfd' zstd -dc || extract '\x1f\x8b\x08' gzip -dc ||
  cp "$image" "$dir/vmlinux"  # boots as it is, only slower
echo "$version" > "$dir/version"
touch "$dir/ready"
echo "$dir"
