#!/usr/bin/env bash
# ft2lsp through the protocol's own JSON-RPC client (tests/tools/lsp_client, run by node's test
# runner). $1 is the build directory. Skipped (exit 77) where node or the client's packages
# (`npm ci` in tests/tools/lsp_client, which scripts/setup.sh test runs) are missing.
set -euo pipefail
build=$(cd "$1" && pwd)
client=${FT2_SOURCE_DIR:-$(cd "$(dirname "$0")/../.." && pwd)}/tests/tools/lsp_client
if ! command -v node >/dev/null; then
  echo "lsp_client: node is not installed (Debian package nodejs): skipped"
  exit 77
fi
if [ ! -d "$client/node_modules/vscode-languageserver-protocol" ]; then
  echo "lsp_client: the client's packages are not installed (npm ci in $client): skipped"
  exit 77
fi
cd "$client"
FT2LSP="$build/ft2lsp" timeout 120 node --test lsp_client.test.js
