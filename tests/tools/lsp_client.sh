#!/usr/bin/env bash
# ft2lsp through the protocol's own JSON-RPC client (tests/tools/lsp_client), which finds the
# server in FT2LSP. $1 is the build directory.
set -euo pipefail
FT2LSP="$(cd "$1" && pwd)/ft2lsp" exec bash "$(dirname "$0")/node_client.sh" "$1" lsp_client \
  vscode-languageserver-protocol lsp_client.test.js
