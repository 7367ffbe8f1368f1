#!/usr/bin/env bash
# velmira-cli fat-image: the saved unit image passes fsck.fat on its partition and gives
# the copied folder back through mtools; bad input writes nothing; an incomplete copy
# still writes the image (as the station would) and exits with 1.
set -euo pipefail
cli=$1
for tool in fsck.fat mdir mcopy; do
  PATH=$PATH:/usr/sbin:/sbin command -v "$tool" >/dev/null || { echo "$tool not found: install dosfstools and mtools (scripts/install-deps.sh)"; exit 1; }
done
export PATH=$PATH:/usr/sbin:/sbin LC_ALL=C.UTF-8 MTOOLSRC=/dev/null
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"

mkdir -p src/sub "src/Ordner mit Umlauten äöü"
printf 'hello\n' > "src/A long file name.txt"
head -c 2000000 /dev/urandom > src/sub/random.bin
printf '' > src/empty
printf 'x' > "src/Ordner mit Umlauten äöü/日本.txt"

# fsck.fat on the partition alone: sectors from 63, as many as the partition entry says.
check_partition() {
  local img=$1 count
  count=$(od -An -tu4 -j458 -N4 "$img" | tr -d ' ')
  dd if="$img" of=part.img bs=512 skip=63 count="$count" conv=sparse status=none
  fsck.fat -n part.img
  rm -f part.img
}

"$cli" fat-image --sectors 300000 --label "E2E DISK" --folder src unit.img > out.txt
grep -q '^FAT16 volume, label E2E DISK: unit of 300000 sectors' out.txt
[ "$(stat -c %s unit.img)" -eq $((300000 * 512)) ]
check_partition unit.img
mdir -i unit.img@@32256 :: | grep -q 'Volume in drive : is E2E DISK'
mkdir back
mcopy -s -n -i unit.img@@32256 '::*' back/
diff -r src back

# Nothing is written for bad input.
set +e
"$cli" fat-image --sectors 2015 small.img 2>err.txt; rc_small=$?
"$cli" fat-image --sectors 100000 --folder missing missing.img 2>>err.txt; rc_missing=$?
set -e
[ "$rc_small" -eq 2 ] && [ "$rc_missing" -eq 2 ] || { cat err.txt; exit 1; }
[ ! -e small.img ] && [ ! -e missing.img ] && [ ! -e small.img.part ]
grep -q 'below one cylinder' err.txt
grep -q 'copy folder missing does not exist' err.txt

# A copy that does not fit: the image is still written and consistent.
set +e
"$cli" fat-image --sectors 2016 --folder src tiny.img > /dev/null 2>err.txt; rc_tiny=$?
set -e
[ "$rc_tiny" -eq 1 ] || { echo "incomplete copy gave $rc_tiny"; cat err.txt; exit 1; }
grep -q 'Copy error 36: sub/random.bin: the disk is full' err.txt
check_partition tiny.img
echo "fat-image: ok"
