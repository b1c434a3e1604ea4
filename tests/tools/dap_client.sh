#!/usr/bin/env bash
# ft2dap through the debug adapter test client (tests/tools/dap_client). $1 is the build
# directory.
set -euo pipefail
exec bash "$(dirname "$0")/node_client.sh" "$1" dap_client @vscode/debugadapter-testsupport \
  ft2dap.test.mjs
