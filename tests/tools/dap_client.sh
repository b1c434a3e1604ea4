#!/usr/bin/env bash
# ft2dap through the debug adapter test client (tests/tools/dap_client, run by node's test
# runner). $1 is the build directory. Skipped (exit 77) where node or the client's packages
# (`npm ci` in tests/tools/dap_client, which scripts/setup.sh test runs) are missing.
set -euo pipefail
build=$(cd "$1" && pwd)
client=${FT2_SOURCE_DIR:-$(cd "$(dirname "$0")/../.." && pwd)}/tests/tools/dap_client
if ! command -v node >/dev/null; then
  echo "dap_client: node is not installed (Debian package nodejs): skipped"
  exit 77
fi
if [ ! -d "$client/node_modules/@vscode/debugadapter-testsupport" ]; then
  echo "dap_client: the client's packages are not installed (npm ci in $client): skipped"
  exit 77
fi
cd "$client"
FT2_BINARY_DIR="$build" timeout 150 node --test ft2dap.test.mjs
