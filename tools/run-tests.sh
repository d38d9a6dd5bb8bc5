#!/usr/bin/env bash
# Installs what Telvoro needs, builds it and runs every test.
# Usage: tools/run-tests.sh [--sanitize]   (AddressSanitizer + UndefinedBehaviorSanitizer build)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/tools/install-deps.sh" --test
if [ "${1:-}" = "--sanitize" ]; then
    dir="$root/build-asan"
    "$root/tools/build.sh" "$dir" -DTELVORO_SANITIZE=ON -DCMAKE_BUILD_TYPE=Debug
    export ASAN_OPTIONS="detect_leaks=1:abort_on_error=1"
    export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
else
    dir="$root/build"
    "$root/tools/build.sh" "$dir"
fi
# Tests keep their files in private temporary folders and talk to 127.0.0.1 only.
runtime=$(mktemp -d)
chmod 700 "$runtime"
export XDG_RUNTIME_DIR="$runtime"
trap 'rm -rf "$runtime"' EXIT
cd "$dir"
ctest --output-on-failure -j 2
