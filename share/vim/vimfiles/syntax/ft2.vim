" Vim syntax file
" Language: the BASIC dialect of the Ferrotinker II module (.FT2)
" The names are those of the compiler's symbol table; case does not matter to it.

if exists('b:current_syntax')
  finish
endif

syntax case ignore

syntax keyword ft2Statement FOR NEXT GOTO GOSUB RETURN IF BRANCH LOOKUP LOOKDOWN RANDOM READ
syntax keyword ft2Statement WRITE PAUSE INPUT OUTPUT LOW HIGH TOGGLE REVERSE SEROUT SERIN
syntax keyword ft2Statement PULSOUT PULSIN COUNT SHIFTOUT SHIFTIN RCTIME BUTTON PWM FREQOUT
syntax keyword ft2Statement DTMFOUT XOUT DEBUG STOP NAP SLEEP END
syntax keyword ft2Keyword TO STEP THEN
syntax keyword ft2Declaration CON VAR DATA
syntax keyword ft2Type BIT NIB BYTE WORD
syntax keyword ft2Operator AND OR XOR NOT SQR ABS DCD NCD COS SIN HYP ATN MIN MAX DIG REV
syntax keyword ft2Item ASC STR REP SKIP WAITSTR WAIT NUM SNUM

" The pins and RAM: words, bytes, nibs and bits with their own names.
syntax keyword ft2Variable INS OUTS DIRS INL INH OUTL OUTH DIRL DIRH
syntax keyword ft2Variable INA INB INC IND OUTA OUTB OUTC OUTD DIRA DIRB DIRC DIRD
syntax match ft2Variable "\<\%(IN\|OUT\|DIR\)\%(1[0-5]\|\d\)\>"
syntax match ft2Variable "\<W\%(1[0-2]\|\d\)\>"
syntax match ft2Variable "\<B\%(2[0-5]\|1\d\|\d\)\>"

syntax keyword ft2Constant CLS HOME BELL BKSP TAB CR UNITON UNITOFF UNITSOFF LIGHTSON DIM BRIGHT
syntax keyword ft2Constant LSBFIRST MSBFIRST MSBPRE LSBPRE MSBPOST LSBPOST

" DEC, SDEC3, IHEX2, ISBIN16 ...
syntax match ft2Formatter "\<S\=DEC[1-5]\=\>"
syntax match ft2Formatter "\<I\=S\=HEX[1-4]\=\>"
syntax match ft2Formatter "\<I\=S\=BIN\%(1[0-6]\|[1-9]\)\=\>"

" A part of a variable, after its ".": W0.HIGHBYTE, B2.BIT7.
syntax match ft2Modifier "\.\zs\%(BIT\%(1[0-5]\|\d\)\|LOWBIT\|HIGHBIT\|NIB[0-3]\|LOWNIB\|HIGHNIB\|BYTE[01]\|LOWBYTE\|HIGHBYTE\)\>"

syntax match ft2Number "\<\d\+\>"
syntax match ft2Number "\$\x\+\>"
syntax match ft2Number "%[01]\+\>"

" A label: a name alone in its statement, at the start of a line.
syntax match ft2Label "^\s*\zs\h\w*\ze\s*\%(:\|'\|$\)"

syntax region ft2String start=+"+ end=+"+ end=+$+ oneline
syntax match ft2Comment "'.*$" contains=@Spell

highlight default link ft2Statement Statement
highlight default link ft2Keyword Keyword
highlight default link ft2Declaration StorageClass
highlight default link ft2Type Type
highlight default link ft2Operator Operator
highlight default link ft2Item Special
highlight default link ft2Variable Identifier
highlight default link ft2Constant Constant
highlight default link ft2Formatter Special
highlight default link ft2Modifier StorageClass
highlight default link ft2Number Number
highlight default link ft2Label Label
highlight default link ft2String String
highlight default link ft2Comment Comment

let b:current_syntax = 'ft2'
