-- Events files: "#" starts a comment.
vim.bo.commentstring = '# %s'
vim.bo.omnifunc = 'v:lua.vim.lsp.omnifunc'
vim.bo.expandtab = true
