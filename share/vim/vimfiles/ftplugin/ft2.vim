" Ferrotinker II programs: a comment runs from an apostrophe to the end of the line.
if exists('b:did_ftplugin')
  finish
endif
let b:did_ftplugin = 1
setlocal comments=:' commentstring='\ %s
let b:undo_ftplugin = 'setlocal comments< commentstring<'
