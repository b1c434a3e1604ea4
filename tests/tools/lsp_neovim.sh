#!/usr/bin/env bash
# ft2lsp through Neovim's built-in LSP client, headless (tests/tools/neovim/lsp_client.lua).
# $1 is the build directory. Skipped (exit 77) where Neovim is not installed.
set -euo pipefail
build=$(cd "$1" && pwd)
source_dir=${FT2_SOURCE_DIR:-$(cd "$(dirname "$0")/../.." && pwd)}
if ! command -v nvim >/dev/null; then
  echo "lsp_neovim: nvim is not installed (Debian package neovim): skipped"
  exit 77
fi
cd "$(mktemp -d)"
trap 'rm -rf "$PWD"' EXIT
FT2LSP="$build/ft2lsp" FT2_PROGRAM="$source_dir/examples/TYPO.FT2" \
  timeout 60 nvim --headless --clean -n -i NONE \
  -c "luafile $source_dir/tests/tools/neovim/lsp_client.lua" </dev/null
