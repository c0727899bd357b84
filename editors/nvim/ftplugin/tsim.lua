-- Scripts: "#" starts a comment; blanks at a line's end are columns a "**"
-- record counts, and stay.
vim.bo.commentstring = '# %s'
vim.bo.omnifunc = 'v:lua.vim.lsp.omnifunc'
vim.bo.expandtab = true
