" Checks the buffer that vim loaded as a Ferrotinker II program, and writes "ok N" (N the words
" whose syntax group was checked) or one line a fault into the file g:ft2_result:
" - no error message came while the file was loaded;
" - the filetype is ft2, its syntax is loaded, the file is read in code page 437;
" - every word that g:ft2_groups names (".NAME" for a modifier after its ".") has that group,
"   unless it stands in a string or a comment;
" - a line that starts with an apostrophe is a comment throughout;
" - g:ft2_first_line, when set, is the first line as the buffer holds it.
let s:faults = []
if v:errmsg !=# ''
  call add(s:faults, 'error while loading: ' . v:errmsg)
endif
if &filetype !=# 'ft2'
  call add(s:faults, 'filetype is "' . &filetype . '"')
endif
if get(b:, 'current_syntax', '') !=# 'ft2'
  call add(s:faults, 'the ft2 syntax is not loaded')
endif
if &fileencoding !=# 'cp437'
  call add(s:faults, 'fileencoding is "' . &fileencoding . '"')
endif
if exists('g:ft2_first_line') && getline(1) !=# g:ft2_first_line
  call add(s:faults, 'line 1 reads "' . getline(1) . '"')
endif

let s:groups = {}
for s:line in readfile(g:ft2_groups)
  let s:parts = split(s:line)
  let s:groups[s:parts[0]] = s:parts[1]
endfor

function! s:group_at(line, column) abort
  return synIDattr(synID(a:line, a:column, 1), 'name')
endfunction

let s:checked = 0
for s:l in range(1, line('$'))
  let s:text = getline(s:l)
  if s:text =~# '^\s*'''
    let s:first = match(s:text, "'") + 1
    for s:c in range(s:first, len(s:text))
      if s:group_at(s:l, s:c) !=# 'ft2Comment'
        call add(s:faults, s:l . ':' . s:c . ' is not in the comment')
        break
      endif
    endfor
    continue
  endif
  let s:start = 0
  while 1
    let s:found = matchstrpos(s:text, '\<\h\w*\>', s:start)
    if s:found[1] < 0
      break
    endif
    let s:start = s:found[2]
    let s:column = s:found[1] + 1
    let s:here = s:group_at(s:l, s:column)
    if s:here ==# 'ft2String' || s:here ==# 'ft2Comment'
      continue
    endif
    let s:key = (s:found[1] > 0 && s:text[s:found[1] - 1] ==# '.' ? '.' : '') . toupper(s:found[0])
    if has_key(s:groups, s:key)
      let s:checked += 1
      if s:here !=# s:groups[s:key]
        call add(s:faults, s:l . ':' . s:column . ' ' . s:found[0] . ' is "' . s:here
              \ . '", not ' . s:groups[s:key])
      endif
    endif
  endwhile
endfor

call writefile(empty(s:faults) ? ['ok ' . s:checked] : s:faults, g:ft2_result)
qall!
