-- Neovim's own LSP client on ft2lsp: opens a program with an error, reads the diagnostic, asks
-- for a definition and a completion, stops the server, and quits with 0 when everything came
-- as expected (otherwise 1, each fault on standard error).
local server = os.getenv('FT2LSP')
local file = os.getenv('FT2_PROGRAM')
local faults = {}

local function check(ok, what)
  if not ok then
    table.insert(faults, what)
  end
end

local function finish()
  for _, fault in ipairs(faults) do
    io.stderr:write('lsp_neovim: ' .. fault .. '\n')
  end
  vim.cmd('cquit ' .. (#faults == 0 and 0 or 1))
end

vim.cmd('edit ' .. vim.fn.fnameescape(file))
local buffer = vim.api.nvim_get_current_buf()
local config = { name = 'ft2lsp', cmd = { server }, root_dir = vim.fn.fnamemodify(file, ':p:h') }
local client
if vim.lsp.start then -- Neovim 0.8 and later
  client = vim.lsp.start(config)
else
  client = vim.lsp.start_client(config)
  vim.lsp.buf_attach_client(buffer, client)
end
check(client ~= nil, 'the client did not start')

-- TYPO.FT2: "  PAUSE Perod" on line 7, Perod is columns 9 to 13.
local published = vim.wait(10000, function()
  return #vim.diagnostic.get(buffer) > 0
end, 20)
check(published, 'no diagnostic came')
local diagnostic = vim.diagnostic.get(buffer)[1] or {}
check(diagnostic.message == 'Undefined symbol', 'diagnostic: ' .. tostring(diagnostic.message))
check(diagnostic.lnum == 6 and diagnostic.col == 8 and diagnostic.end_col == 13,
  string.format('diagnostic at %s:%s-%s', diagnostic.lnum, diagnostic.col, diagnostic.end_col))
check(diagnostic.severity == vim.diagnostic.severity.ERROR, 'not an error')

local function ask(method, line, character)
  local params = {
    textDocument = { uri = vim.uri_from_bufnr(buffer) },
    position = { line = line, character = character },
  }
  local answers = vim.lsp.buf_request_sync(buffer, method, params, 5000) or {}
  local answer = answers[client] or {}
  check(answer.err == nil, method .. ': ' .. vim.inspect(answer.err))
  return answer.result
end

-- "  GOTO Main" on line 10: Main is defined on line 5.
local definition = ask('textDocument/definition', 9, 8)
local location = definition and (definition.range and definition or definition[1]) or {}
check(location.range and location.range.start.line == 4 and location.range.start.character == 0,
  'definition: ' .. vim.inspect(definition))

-- After GOTO only the labels: there is one.
local completion = ask('textDocument/completion', 9, 7) or {}
local labels = {}
for _, item in ipairs(completion.items or completion) do
  table.insert(labels, item.label)
end
check(#labels == 1 and labels[1] == 'Main', 'completion: ' .. vim.inspect(labels))

vim.lsp.stop_client(client)
check(vim.wait(5000, function()
  return vim.lsp.client_is_stopped(client)
end, 20), 'the server did not stop')
finish()
