#!/usr/bin/env bash
# The build's layer rules, checked from the source tree:
#  - nothing below app/ includes app/, cli/, ui/ or records/;
#  - records/ (the production records, beside app/) includes none of app/, cli/ and ui/;
#  - no file of src/device includes the simulator;
#  - the simulator includes only itself, device/ and platform/.
# With --build, also configures and builds the Qt-free targets and their tests in a
# configuration where Qt cannot be found (into build-noqt/ or $BUILD_DIR), and runs them.
set -euo pipefail
cd "$(dirname "$0")/.."

failed=0
report() { echo "check_layers: $1"; echo "$2"; failed=1; }

below_app=()
for dir in platform device results drive format sorting disk config sim; do
  [ -d "src/$dir" ] && below_app+=("src/$dir")
done
if hits=$(grep -rnE '#include "(app|cli|ui|records)/' "${below_app[@]}"); then
  report "a floor below app/ includes app/, cli/, ui/ or records/:" "$hits"
fi
if [ -d src/records ] && hits=$(grep -rnE '#include "(app|cli|ui)/' src/records); then
  report "src/records includes app/, cli/ or ui/:" "$hits"
fi
if hits=$(grep -rn '"sim/' src/device); then
  report "src/device includes the simulator:" "$hits"
fi
if hits=$(grep -rnE '#include "[a-z]+/' src/sim | grep -vE '#include "(sim|device|platform)/'); then
  report "the simulator includes a floor other than device/ and platform/:" "$hits"
fi

if [ "${1:-}" = "--build" ] && [ "$failed" -eq 0 ]; then
  dir=${BUILD_DIR:-build-noqt}
  cmake -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=${BUILD_TYPE:-RelWithDebInfo} \
    -DVELMIRA_BUILD_STATION=OFF -DCMAKE_DISABLE_FIND_PACKAGE_Qt6=ON -DVELMIRA_BUILD_BENCH=OFF
  cmake --build "$dir" -j"${JOBS:-4}"
  ctest --test-dir "$dir" -j"${JOBS:-4}" --output-on-failure
fi

[ "$failed" -eq 0 ] && echo "check_layers: the layer rules hold"
exit "$failed"
