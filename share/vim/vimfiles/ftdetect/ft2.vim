" Ferrotinker II programs (.FT2, in any case). ft2edit and ft2c read them in code page 437 with
" CR LF line ends, so they are read and written so here too: the file stays the one ft2edit
" edits, and the characters above 7Fh are the ones its screen shows.
autocmd BufNewFile,BufRead *.[Ff][Tt]2 setfiletype ft2
autocmd BufReadPre *.[Ff][Tt]2 let s:ft2_fileencodings = &fileencodings | set fileencodings=cp437
autocmd BufReadPost *.[Ff][Tt]2 if exists('s:ft2_fileencodings')
      \ | let &fileencodings = s:ft2_fileencodings | unlet s:ft2_fileencodings | endif
autocmd BufNewFile *.[Ff][Tt]2 setlocal fileencoding=cp437 fileformat=dos
