#!/usr/bin/env bash
# A test of ft2lsp or ft2dap through a client from the npm registry, run by node's test runner:
# node_client.sh BUILD CLIENT PACKAGE TEST, where CLIENT is the folder in tests/tools with the
# TEST file and the package.json, and PACKAGE one of its packages. The test finds the programs
# in FT2_BINARY_DIR. Skipped (exit 77) where node or the client's packages (`npm ci` in the
# folder, which scripts/setup.sh test runs) are missing. The time limit is below ctest's, so that
# a client that hangs is named here.
set -euo pipefail
build=$(cd "$1" && pwd)
name=$2
client=${FT2_SOURCE_DIR:-$(cd "$(dirname "$0")/../.." && pwd)}/tests/tools/$name
if ! command -v node >/dev/null; then
  echo "$name: node is not installed (Debian package nodejs): skipped"
  exit 77
fi
if [ ! -d "$client/node_modules/$3" ]; then
  echo "$name: the client's packages are not installed (npm ci in $client): skipped"
  exit 77
fi
cd "$client"
FT2_BINARY_DIR="$build" timeout 110 node --test "$4"
