-- termsim lsp in Neovim: the file types of scripts (.tsim) and events files
-- (.events), and the language server attached to each buffer of them with
-- Neovim's own client. Neovim 0.7 and later.
--
--   vim.opt.runtimepath:append('/path/to/termcmd/editors/nvim')
--   require('termsim').setup({ cmd = { 'termsim', 'lsp' } })
local M = {}

local filetypes = { tsim = 'tsim', events = 'tsimevents' }

-- options: cmd (the server's command line, { 'termsim', 'lsp' }), dry_run
-- (false: no dry run), on_attach (function(client, bufnr), as for any
-- server).
function M.setup(options)
  options = options or {}
  local group = vim.api.nvim_create_augroup('termsim', { clear = true })
  for extension, filetype in pairs(filetypes) do
    vim.api.nvim_create_autocmd({ 'BufRead', 'BufNewFile' }, {
      group = group,
      pattern = '*.' .. extension,
      callback = function() vim.bo.filetype = filetype end,
    })
  end
  vim.api.nvim_create_autocmd('FileType', {
    group = group,
    pattern = { 'tsim', 'tsimevents' },
    callback = function(args) M.attach(args.buf, options) end,
  })
end

-- Starts the server (one for every buffer) and attaches it to the buffer.
function M.attach(bufnr, options)
  local config = {
    name = 'termsim',
    cmd = options.cmd or { 'termsim', 'lsp' },
    root_dir = vim.fn.getcwd(),
    init_options = { dryRun = options.dry_run ~= false },
    on_attach = options.on_attach,
  }
  if vim.lsp.start then
    vim.lsp.start(config, { bufnr = bufnr })
    return
  end
  -- Neovim 0.7: the client is started once and attached to each buffer.
  if M.client == nil or vim.lsp.get_client_by_id(M.client) == nil then
    M.client = vim.lsp.start_client(config)
  end
  vim.lsp.buf_attach_client(bufnr, M.client)
end

return M
