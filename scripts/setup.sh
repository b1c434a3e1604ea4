#!/usr/bin/env bash
# Installs the Debian or Ubuntu packages that a task needs, only those that are missing.
#   setup.sh run     building and running the programs (the default)
#   setup.sh test    running the tests and the benchmarks (with the run set), and the npm
#                    packages of the client tests of ft2lsp and ft2dap (npm ci, as locked)
#   setup.sh fuzz    building and running the fuzzers (with the run set)
# Several sets may be named at once. Without root, sudo is used; without either, the missing
# packages are listed with the command that installs them, and the exit code is 1.
set -euo pipefail

run_set=(g++ cmake ninja-build pkg-config libncurses-dev libtermkey-dev libyaml-cpp-dev
         nlohmann-json3-dev)
# groff and man-db: the manual pages rendered without warnings; gtkwave and sigrok-cli: strict
# readers of ft2run's value change dumps; xterm, xvfb and xdotool: one end-to-end test types into
# a stock xterm on a virtual X display; nodejs, neovim and vim: the editors' own clients of the
# language server and the debug adapter; nano and vim: the terminal benchmarks' anchors.
test_set=(libgtest-dev libbenchmark-dev tmux python3 hyperfine groff man-db gtkwave sigrok-cli
          xterm xvfb xdotool nodejs neovim vim nano)
fuzz_set=(clang)

installed() {
    dpkg-query -W -f='${Status}' "$1" 2>/dev/null | grep -q "install ok installed"
}

# Known to the package lists (after an update, when one was needed).
available() {
    apt-cache show "$1" >/dev/null 2>&1
}

sudo=()
as_root() {
    "${sudo[@]}" "$@"
}

# The sanitizer and fuzzer runtime of the system's own clang: the release's default package when
# it has one, otherwise the one of the version that the clang package stands for. Releases whose
# clang carries the runtime itself have neither.
clang_runtime() {
    if available libclang-rt-dev; then
        echo libclang-rt-dev
        return
    fi
    local version
    version=$(apt-cache depends clang 2>/dev/null | sed -n 's/^ *Depends: clang-\([0-9][0-9]*\)$/\1/p' | head -n 1 || true)
    if [ -n "$version" ] && available "libclang-rt-$version-dev"; then
        echo "libclang-rt-$version-dev"
    fi
}

# The repository, from where this script lies (with no tool but the shell's own).
case "$0" in
    */*) root="${0%/*}/.." ;;
    *) root=.. ;;
esac

# The npm packages of the test set: the JSON-RPC client that the language server's tests drive
# it with, and the debug adapter test client of ft2dap's, as their lock files pin them; each
# installed again only when its lock file changed. Without npm or the registry the test that
# needs them is skipped, and says so itself.
install_client_packages() {
    local name client stamp
    for name in lsp_client dap_client; do
        client="$root/tests/tools/$name"
        stamp="$client/node_modules/.installed-lock"
        cmp -s "$client/package-lock.json" "$stamp" 2>/dev/null && continue
        command -v npm >/dev/null || return 0
        if (cd "$client" && npm ci --no-audit --no-fund >/dev/null 2>&1); then
            cp "$client/package-lock.json" "$stamp"
        else
            echo "setup: npm ci failed in tests/tools/$name: the client test is skipped" >&2
        fi
    done
}

wanted=()
sets=("$@")
[ ${#sets[@]} -gt 0 ] || sets=(run)
fuzz=false
test=false
for set in "${sets[@]}"; do
    case "$set" in
        run) ;;
        test) wanted+=("${test_set[@]}"); test=true ;;
        fuzz) wanted+=("${fuzz_set[@]}"); fuzz=true ;;
        *) echo "setup: unknown set '$set' (run, test or fuzz)" >&2; exit 2 ;;
    esac
done
wanted=("${run_set[@]}" "${wanted[@]}")

command -v dpkg-query >/dev/null && command -v apt-get >/dev/null || {
    echo "setup: no apt-get here; install by hand: ${wanted[*]} (Debian names)" >&2
    exit 1
}

missing=()
for p in "${wanted[@]}"; do
    installed "$p" || missing+=("$p")
done
# Some builds of nodejs bring npm along; Debian's own npm is a package of its own.
if $test && ! command -v npm >/dev/null && ! installed npm; then missing+=(npm); fi
if $fuzz; then
    runtime=$(clang_runtime)
    if [ -n "$runtime" ] && ! installed "$runtime"; then missing+=("$runtime"); fi
fi
if [ ${#missing[@]} -eq 0 ]; then
    if $test; then install_client_packages; fi
    exit 0
fi

if [ "$(id -u)" -ne 0 ]; then
    if ! command -v sudo >/dev/null; then
        echo "setup: missing packages: ${missing[*]}" >&2
        echo "setup: as root, run: apt-get update && apt-get install ${missing[*]}" >&2
        exit 1
    fi
    sudo=(sudo)
fi
echo "setup: installing ${missing[*]}" >&2
export DEBIAN_FRONTEND=noninteractive
as_root apt-get update -qq
# The runtime's name is known only once the package lists are current.
if $fuzz && [ -z "${runtime:-}" ]; then
    runtime=$(clang_runtime)
    if [ -n "$runtime" ] && ! installed "$runtime"; then missing+=("$runtime"); fi
fi
# A package that this release does not have is named and left out, so that the rest still comes.
known=()
for p in "${missing[@]}"; do
    if available "$p"; then known+=("$p"); else echo "setup: this release has no package $p" >&2; fi
done
[ ${#known[@]} -eq 0 ] || as_root apt-get install -y -qq "${known[@]}" >/dev/null
if $test; then install_client_packages; fi
