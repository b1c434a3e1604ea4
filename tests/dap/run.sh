#!/usr/bin/env bash
# The client tests of ft2dap (tests/dap/*.test.mjs) with node's test runner, given the build
# directory. Without node or the test client (scripts/setup.sh test installs both) they are
# skipped with a line that says why.
set -euo pipefail
build=$1
here=$(cd "$(dirname "$0")" && pwd)
if ! command -v node >/dev/null; then
    echo "skipped: no node here (scripts/setup.sh test installs it)"
    exit 77
fi
if [ ! -d "$here/../node_modules/@vscode/debugadapter-testsupport" ]; then
    echo "skipped: no test client in tests/node_modules (scripts/setup.sh test installs it)"
    exit 77
fi
FT2_BINARY_DIR=$build exec node --test "$here"/*.test.mjs
