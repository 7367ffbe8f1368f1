# Sourced by the records tests: make_lot DIR SEED fills DIR with sixteen simulated disk files
# of a production lot with faults: disks of four sizes (so of several bins), one with many
# factory bad blocks, one whose erases fail, one that leaves the bus during the format, one
# whose commands fail now and then, and one controller the station does not support.
make_lot() {
  local dir=$1 seed=$2 models=$1/models
  mkdir -p "$models"
  fault() {  # fault NAME SEED LINE...
    local name=$1 s=$2
    shift 2
    {
      printf '[Model]\nName=%s\nFirmwareByte=0xA4\nVendor=MORVANTE\nProduct=USB Flash Disk\nRevision=1.00\n' "$name"
      printf 'ProductTag=MVDSK\nCECount=1\nChipID=EC D3 51 95 58\nNewID=0\nResetDelayMs=1000\nSeed=%s\n' "$s"
      printf '[Errors]\nSpread=1\nWeakPages=none\nWearPer1000=1\n[Faults]\n'
      printf '%s\n' "$@"
    } >"$models/$name.ini"
  }
  fault bad-blocks $((seed + 1)) FactoryBadPermille=120
  fault erase-fails $((seed + 2)) FactoryBadPermille=5 EraseFailPermille=40
  fault vanishes $((seed + 3)) FactoryBadPermille=5 VanishAtCommand=$((200 + seed % 400))
  fault flaky $((seed + 4)) FactoryBadPermille=5 BitFlipPpm=2
  local i=1 m
  for m in samsung-slc-1g samsung-slc-1g samsung-slc-1g samsung-slc-1g samsung-slc-512m samsung-slc-512m \
           samsung-slc-2g-2ce samsung-slc-2g-2ce samsung-slc-4g-4ce "$models/bad-blocks.ini" \
           "$models/erase-fails.ini" "$models/vanishes.ini" "$models/flaky.ini" unsupported-8f \
           samsung-slc-1g samsung-slc-512m; do
    "$cli" sim create "$m" "$dir/disk-$(printf %02d $i).vsd" >/dev/null
    i=$((i + 1))
  done
}

# The production settings of the lot: Normal Flash with the scan only, increasing serial
# numbers, the disk-size bins 4096, 2048, 1024 and 512 MB; station time 1000 times faster.
lot_settings=(--clock-scale 1000 --set FlashTypeIndex=0 --set SortingMethodIndex=0 --set SNFormat=3
              --set DiskSizeMode=2 --set AutoDiskSize-1=4096 --set AutoDiskSize-2=2048
              --set AutoDiskSize-3=1024 --set AutoDiskSize-4=512)

# check_station WORK STATION CSV: every job of the working folder (one report file each) has
# exactly one record, and each record agrees with its report: the slot, the serial number
# the report logged, and "Complete" for a pass. (A job whose disk was gone before it logged
# anything has no report; its record names none.) CSV: export --columns
# station,report_file,slot,serial,verdict.
check_station() {
  local work=$1 station=$2 csv=$3
  local reports records
  reports=$(cd "$work" && ls | grep -E '\.TXT$' | sort)
  records=$(awk -F, -v s="$station" 'NR > 1 && $1 == s && $2 != "" { print $2 }' "$csv" | sort)
  [ -n "$reports" ] || { echo "$station: no report files"; return 1; }
  [ "$reports" = "$records" ] || { echo "$station: the records do not name each report once"; diff <(echo "$reports") <(echo "$records") | head; return 1; }
  local st report slot serial verdict
  while IFS=, read -r st report slot serial verdict; do
    verdict=${verdict%$'\r'}
    [ "$st" = "$station" ] && [ -n "$report" ] || continue
    grep -qa "^Device $slot:0x" "$work/$report" || { echo "$station $report: not slot $slot"; return 1; }
    if [ -n "$serial" ]; then
      grep -qa "^   SN=$serial"$'\r'"\$" "$work/$report" || { echo "$station $report: no SN=$serial"; return 1; }
    else
      ! grep -qa '^   SN=' "$work/$report" || { echo "$station $report: a serial number the record lacks"; return 1; }
    fi
    if [ "$verdict" = PASS ]; then
      grep -qa ' Complete, Disk=' "$work/$report" || { echo "$station $report: PASS without completion"; return 1; }
    fi
  done < <(tail -n +2 "$csv")
}
