#!/bin/bash
# scripts/setup.sh installs by need: `run` only what the programs need, `test` and `fuzz` more;
# with every package there it does nothing, and without root and without sudo it names what is
# missing and the command that installs it. Run in a sandbox PATH: a stand-in dpkg-query says
# which packages are installed, a stand-in id says who runs it; nothing is installed.
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
sandbox=$(mktemp -d)
trap 'rm -rf "$sandbox"' EXIT
for tool in bash sed head grep apt-get apt-cache; do
    ln -s "$(command -v "$tool")" "$sandbox/$tool"
done
fail() { echo "FAIL: $*" >&2; exit 1; }

# setup_with INSTALLED UID SETS...: the exit code and what it printed.
setup_with() {
    local installed=$1 uid=$2
    shift 2
    printf '#!/bin/bash\n[ "%s" = all ] && echo "install ok installed"\n' "$installed" \
        >"$sandbox/dpkg-query"
    printf '#!/bin/bash\necho %s\n' "$uid" >"$sandbox/id"
    chmod +x "$sandbox/dpkg-query" "$sandbox/id"
    code=0
    output=$(env -i PATH="$sandbox" "$sandbox/bash" "$root/scripts/setup.sh" "$@" 2>&1) || code=$?
}

run_set="g++ cmake ninja-build pkg-config libncurses-dev libtermkey-dev libyaml-cpp-dev nlohmann-json3-dev"
setup_with none 1000 run
[ "$code" = 1 ] || fail "no root, no sudo: exit code $code"
[ "$output" = "setup: missing packages: $run_set
setup: as root, run: apt-get update && apt-get install $run_set" ] || fail "run set: $output"

setup_with none 1000
[[ "$output" == "setup: missing packages: $run_set"$'\n'* ]] || fail "the default set: $output"

setup_with none 1000 test
[[ "$output" == "setup: missing packages: $run_set libgtest-dev libbenchmark-dev tmux python3"* ]] ||
    fail "test set: $output"
[[ "$output" != *clang* ]] || fail "the test set asks for clang: $output"

# clang with the runtime of the release's own version, whatever its name there.
setup_with none 1000 fuzz
[[ "$output" =~ ^setup:\ missing\ packages:\ "$run_set"\ clang\ libclang-rt-([0-9]+-)?dev$'\n' ]] ||
    fail "fuzz set: $output"

setup_with all 1000 run test fuzz
[ "$code" = 0 ] && [ -z "$output" ] || fail "everything there: exit code $code, $output"

setup_with none 1000 bogus
[ "$code" = 2 ] || fail "an unknown set: exit code $code"
echo "setup_script e2e: ok"
