#!/usr/bin/env bash
# velmira-cli settings: a new working folder is set up on first use; export follows the
# ".INI" naming rule and asks before replacing a file; import saves onto MP.INI and keeps
# the station sections; show masks the passwords.
set -euo pipefail
cli=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"

"$cli" settings --workdir st --set FlashTypeIndex=3 --set LED=7 --set SecurePassword=topsecret export sorting
[ -f st/MP.INI ] && [ -f st/FlashList.ini ] && [ -f st/English.ini ] || { ls st; exit 1; }
grep -q '^FlashTypeIndex=3' SORTING.INI
grep -q '^LED=100' SORTING.INI
[ "$(grep -c '^\[' SORTING.INI)" -eq 1 ] || { echo "export holds more than CurrentSetting"; exit 1; }

before=$(cat SORTING.INI)
set +e
"$cli" settings --workdir st export SORTING.INI 2>err.txt
rc=$?
set -e
[ "$rc" -eq 1 ] || { echo "declined export gave $rc"; exit 1; }
grep -q 'File exist, do you want to OVER-WRITE it ?' err.txt
[ "$(cat SORTING.INI)" = "$before" ]
"$cli" settings --workdir st --yes export SORTING.INI >/dev/null
grep -q '^FlashTypeIndex=2' SORTING.INI

sed -n '/^\[OEM\]/,/^\[FEATURE_SETTING\]/p' st/MP.INI > oem-before.txt

printf '[CurrentSetting]\r\nFlashTypeIndex=6\r\nSecurePassword=pw2\r\n' > mine.ini
"$cli" settings --workdir st import mine.ini
grep -q $'^FlashTypeIndex=6\r\\?$' st/MP.INI
sed -n '/^\[OEM\]/,/^\[FEATURE_SETTING\]/p' st/MP.INI | cmp - oem-before.txt

out=$("$cli" settings --workdir st show)
grep -q '^FlashTypeIndex=6$' <<<"$out"
grep -q '^SecurePassword=\*\*\*\*\*\*\*\*$' <<<"$out"
if grep -q 'pw2' <<<"$out"; then echo "show leaks the secure password"; exit 1; fi

# The values only the station sections fill, texts with their padding, passwords masked.
out=$("$cli" settings --workdir st --set SECURE/SecureEnable=1 --set SECURE/User2Password=userpw2 show)
grep -q '^COMPUTER_NAME="0001"$' <<<"$out"
grep -q '^Version="1.0       "$' <<<"$out"
grep -q '^DelayBeforeFlashFormat=700$' <<<"$out"
grep -q '^User2Password=\*\*\*\*\*\*\*\*$' <<<"$out"
if grep -q 'userpw2' <<<"$out"; then echo "show leaks a user password"; exit 1; fi

# The folder options may also follow the action.
out=$("$cli" settings show --workdir st --set FlashTypeIndex=4)
grep -q '^FlashTypeIndex=4$' <<<"$out"
grep -q '^; station file st/MP.INI$' <<<"$out"

set +e
"$cli" settings --workdir st --set NoSuchKey=1 show >/dev/null 2>err.txt
rc=$?
set -e
[ "$rc" -eq 2 ] && grep -q 'unknown setting: NoSuchKey' err.txt

# What the configuration refuses, import and --set refuse with its message, and MP.INI
# stays as it was; the lock password shows masked.
cp st/MP.INI mp-before.ini
refused() {  # expected message, then the command's arguments
  local message=$1; shift
  set +e
  "$cli" settings --workdir st "$@" >/dev/null 2>err.txt
  local rc=$?
  set -e
  [ "$rc" -eq 2 ] || { echo "$* gave $rc"; exit 1; }
  grep -qF "velmira-cli: $message" err.txt || { echo "$*:"; cat err.txt; exit 1; }
  cmp st/MP.INI mp-before.ini
}
printf '[CurrentSetting]\r\nPartition-1=1\r\nCDROM_ISO=  \r\n' > cd.ini
refused 'You have not input the ISO file path !' import cd.ini
printf '[CurrentSetting]\r\nFixedSN=ABCDEFGHIJKLMN\r\n' > sn.ini
refused 'You input SN length is greater than parameter setting !' import sn.ini
refused 'You have not input the ISO file path !' --set Partition-1=1 import mine.ini
refused 'Your setting is not correct !' --set Partition-1=1 --set CDROM_ISO=cd.iso --set Partition-2=1 show
refused 'FlashTypeIndex must be from 0 to 7, not 9' --set FlashTypeIndex=9 show
out=$("$cli" settings --workdir st show)
grep -q '^ConfigPassword=\*\*\*\*\*\*\*\*$' <<<"$out"
if grep -q '3917402' <<<"$out"; then echo "show leaks the lock password"; exit 1; fi
echo "settings command: all checks passed"
