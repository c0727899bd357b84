-- Run by nvim.sh in a headless Neovim: editors/nvim's configuration
-- attaches termsim lsp to the broken script given, and what the client then
-- holds is written to the result file as JSON: the diagnostics, and the
-- hover at the given line and column.
local script, result = vim.env.SCRIPT, vim.env.RESULT
local line, column = tonumber(vim.env.HOVER_LINE), tonumber(vim.env.HOVER_COLUMN)
local patience = 60000 -- ms; the sanitizer build on a busy machine

local function finish(value)
  local file = assert(io.open(result, 'w'))
  file:write(vim.fn.json_encode(value))
  file:close()
  vim.cmd('qall!')
end

vim.cmd('filetype on')
require('termsim').setup({ cmd = { vim.env.TERMSIM, 'lsp' } })
vim.cmd('edit ' .. vim.fn.fnameescape(script))
local buffer = vim.api.nvim_get_current_buf()

local attached = vim.wait(patience, function() return #vim.lsp.buf_get_clients(buffer) > 0 end, 20)
if not attached then return finish({ error = 'no client attached; filetype ' .. vim.bo.filetype }) end
local found = vim.wait(patience, function() return #vim.diagnostic.get(buffer) > 0 end, 20)
local diagnostics = {}
for _, d in ipairs(vim.diagnostic.get(buffer)) do
  table.insert(diagnostics, {
    line = d.lnum, column = d.col, severity = d.severity, message = d.message,
    code = d.user_data and d.user_data.lsp and d.user_data.lsp.code or vim.NIL,
  })
end
local params = { textDocument = { uri = vim.uri_from_bufnr(buffer) }, position = { line = line, character = column } }
local answers = vim.lsp.buf_request_sync(buffer, 'textDocument/hover', params, patience) or {}
local hover = vim.NIL
for _, answer in pairs(answers) do
  if answer.result then hover = answer.result.contents.value end
end
finish({ filetype = vim.bo.filetype, waited = found, diagnostics = diagnostics, hover = hover })
