; kvqload: the RAM part of the ROM demo (pasmo syntax), copied to E800h by
; kvqboot.  It sets up SCREEN 12 through the VDP registers and clears both
; pages, has the player build its tables, then for every frame has the
; player draw it on the page not shown, straight from the ROM's 16 KB banks
; (ASCII16 mapper) in pages 1 and 2, and shows that page (R#2) in the
; vertical blank the frame is due.  The BIOS is switched out (RAM in pages 0
; and 3, the ROM in pages 1 and 2), so interrupts stay off throughout; the
; blanks are counted from the VDP's status (S#2 VR) by the player's
; poll_blank.
;
; Timing: the first frame of all is copied to the page shown (black until
; then) with the display off, so that the second frame finds it on both
; pages and needs nothing brought across; it shows in the blank after that,
; and the clock starts there: frame k is due in blank round(k x fields per second /
; F) after it, with F as kvqrom was given it (the ROM carries the schedule
; for 50 and 60 Hz; the BIOS's copy of R#9 says which).  A frame not ready
; by its blank shows in the next one and counts in `late`; the frames after
; it keep their blanks.  After the last frame the clip starts again when the
; ROM loops; otherwise the loader writes "KVQ" at DONE and stays.
;
; Assembled twice: with LOOP_RECORD 0 for a ROM that plays once (this one
; still restarts a ROM with the loop flag by drawing the first frame again on
; a cleared page, but kvqrom makes no such ROM any more), and with
; LOOP_RECORD 1 for kvqrom --loop, whose ROM carries a loop record after the
; last frame: the restart writes the first frame's tiles that differ from
; the last two frames straight into the page drawn on, while the VDP copies
; some whole tile rows of it from where keep_first_rows put them, shows it,
; writes them again into the other page and goes on with the second frame,
; which so brings nothing across (loop_restart; that code is at the end, and where
; it replaces an instruction of the plain loader it takes as many bytes, so
; that every other label lies where it does in the plain loader).
;
; The loader reads the ROM through two windows, the bank its next bytes
; begin in at 4000h and the next at 8000h; while the player runs (its
; tables, then each frame) page 2 is RAM, where the player keeps tables, and
; it reads a frame through the window at 4000h alone, moving it on a bank
; where kvqrom ended a segment of the frame (the player's decode_frame).
; Each frame in the ROM is a 2-byte length, the bytes up to where the next
; frame's length (or the loop record) begins: the frame's copy list (below),
; then the frame from its first segment on.

VDP_DATA	equ	98h
VDP_CTRL	equ	99h
VDP_INDIRECT	equ	9Bh
PSL		equ	0A8h		; primary slot register
BANK1		equ	6000h		; ASCII16: bank shown at 4000h..7FFFh
BANK2		equ	7000h		; ASCII16: bank shown at 8000h..BFFFh
PLAYER		equ	0C000h
POLL_BLANK	equ	PLAYER + 3	; the player's look at the vertical blank
DRAW_BANK	equ	PLAYER + 6
REF_BANK	equ	PLAYER + 7
PREPARE		equ	PLAYER + 8
BLANKS		equ	PLAYER + 9
INIT_TABLES	equ	PLAYER + 0Bh	; the player's tables, built once
STREAM_BANK	equ	PLAYER + 0Eh	; the bank the player's window shows at 4000h
SPANS_AT	equ	PLAYER + 0Fh	; where the player keeps the tiles changed
PREPARE_SPANS	equ	0
PREPARE_CLEAR	equ	1
PREPARE_COPY	equ	2
WINDOW		equ	4000h		; the ROM's bank stream_bank, then the next one
DONE		equ	0F000h		; "KVQ" when a clip that does not loop has ended
SHOWN		equ	0F003h		; frames shown (2 bytes)
LATE		equ	0F005h		; frames shown a blank or more after theirs (2 bytes)
DRAWN_PAGE	equ	0F007h		; the page the frame is drawn on, then shown
STACK		equ	0F000h
LOOP_FLAG	equ	1

	org	0E800h

; Filled in by kvqboot before it jumps here: the slots and R#9's 50/60 Hz
; bit, then the ROM's own parameters as kvqrom wrote them.
ram_slot:	db	0		; primary slot of the RAM
rom_slot:	db	0		; primary slot of the ROM
hz_bit:		db	0		; R#9 bit 1 as the BIOS left it: 2 for 50 Hz
frames:		dw	0
flags:		db	0		; LOOP_FLAG
first_bank:	db	0
first_offset:	dw	0
; The schedule per field rate: blank(k) = floor((k A + B / 2) / B) with
; A / B = fields per second / F, kept as A div B, A mod B, B and B / 2.
schedule_50:	ds	8
schedule_60:	ds	8

loader:
	ld	sp,STACK
	ld	a,(ram_slot)	; RAM in pages 0 and 3
	ld	b,a
	add	a,a
	add	a,a
	or	b
	ld	b,a
	rlca
	rlca
	rlca
	rlca
	or	b
	and	0C3h
	ld	b,a
	ld	a,(rom_slot)	; the ROM in pages 1 and 2
	ld	c,a
	add	a,a
	add	a,a
	or	c
	add	a,a
	add	a,a
	or	b
	out	(PSL),a		; the BIOS is gone
	ld	(slots_reading),a
	and	0CFh		; page 2: the RAM while the player runs
	ld	b,a
	ld	a,(ram_slot)
	rlca
	rlca
	rlca
	rlca
	or	b
	ld	(slots_playing),a
	ld	hl,DONE
	ld	b,8
clear_marks:
	ld	(hl),0
	inc	hl
	djnz	clear_marks
	ld	hl,schedule_60	; this machine's schedule
	ld	a,(hz_bit)
	or	a
	jr	z,schedule_chosen
	ld	hl,schedule_50
schedule_chosen:
	ld	de,whole
	ld	bc,8
	ldir
	call	screen12
	ld	hl,INIT_TABLES
	call	with_player_slots
	xor	a		; page 0 shows (black), page 1 is drawn first
	ld	(DRAWN_PAGE),a
	ld	(started),a
clip_start:
	ld	a,(first_bank)
	ld	(src_bank),a
	ld	hl,(first_offset)
	ld	(src_offset),hl
	ld	hl,(frames)
	ld	(frames_left),hl
	xor	a
	ld	(in_clip),a
frame_loop:
	call	show_banks	; each frame: its length, then its bytes
	ld	hl,(src_offset)
	ld	de,WINDOW
	add	hl,de
	ld	e,(hl)
	inc	hl
	ld	d,(hl)
	ld	(length),de
	ld	bc,2
	call	move_on
	call	show_banks
	call	set_player
	ld	hl,(src_offset)
	ld	de,(length)
	push	de
	ld	de,WINDOW
	add	hl,de
	call	read_copies
	call	play_frame
	pop	bc
	call	move_on
frame_decoded:			; the page not shown holds the frame
	call	wait_due
	ld	a,(DRAWN_PAGE)	; show it: pattern name table at page 0 or 1
	rrca
	rrca
	rrca
	or	1Fh
	out	(VDP_CTRL),a
	ld	a,80h + 2
	out	(VDP_CTRL),a
frame_shown:
	ld	hl,(SHOWN)
	inc	hl
	ld	(SHOWN),hl
	if	LOOP_RECORD
	call	loop_next_due	; the restart's second write and its clock
	else
	call	next_due
	endif
	ld	hl,in_clip
	ld	a,(hl)
	cp	2
	adc	a,0		; 0, 1, then 2 for every later frame
	ld	(hl),a
	ld	hl,(frames_left)
	dec	hl
	ld	(frames_left),hl
	ld	a,h
	or	l
	jr	nz,frame_loop
	if	LOOP_RECORD
	jp	loop_restart	; a ROM with the loop record always loops
	ds	4		; every label stays where the plain loader has it
	else
	ld	a,(flags)
	and	LOOP_FLAG
	jr	nz,clip_start
	endif
	ld	hl,DONE
	ld	(hl),'K'
	inc	hl
	ld	(hl),'V'
	inc	hl
	ld	(hl),'Q'
	jr	$

; decode_frame with page 2 the RAM, as the player's tables need it; the ROM
; in pages 1 and 2 again for the loader at the return.  81 T more than the
; call.
play_frame:
	ld	a,(slots_playing)
	out	(PSL),a
	call	PLAYER
	ld	a,(slots_reading)
	out	(PSL),a
	ret

; The frame's copy list at HL into the player's spans, HL moved past it:
; the tiles the player must bring across before it draws the frame on the
; page not shown, which holds the frame before the one shown (those the
; frame shown coded and this one does not, as kvqrom found them; none for a
; clip's first two frames).  For each group of 8 tile rows a byte of a bit
; each row (the group's first in bit 7), then for each row with its bit set
; the first and last tile's column x 8; FFh for the others.  At most
; 2,900 T.
read_copies:
	ld	de,(SPANS_AT)
	call	read_copy_rows
	call	read_copy_rows
read_copy_rows:
	ld	c,(hl)
	inc	hl
	ld	b,8
read_copy_row:
	ld	a,0FFh
	sla	c
	jr	nc,read_copy_none
	ld	a,(hl)
	inc	hl
	ld	(de),a
	inc	de
	ld	a,(hl)
	inc	hl
	jr	read_copy_last
read_copy_none:
	ld	(de),a
	inc	de
read_copy_last:
	ld	(de),a
	inc	de
	djnz	read_copy_row
	ret

; Calls HL in the player with page 2 the RAM.
with_player_slots:
	ld	a,(slots_playing)
	out	(PSL),a
	call	jp_hl
	ld	a,(slots_reading)
	out	(PSL),a
	ret
jp_hl:
	jp	(hl)

; The player's settings for the next frame: drawn on the page not shown; a
; clip's first frame clears it and takes its references there (black; the
; first frame of all brings nothing across instead, screen12 having cleared
; both pages), the
; second copies every row of the first (but after the first frame of all,
; which copy_first_frame brought across: in_clip is 2 by then), the others
; the tiles changed.
set_player:
	ld	a,(DRAWN_PAGE)
	xor	1
	ld	(DRAWN_PAGE),a
	add	a,a
	add	a,a
	ld	(DRAW_BANK),a
	ld	b,a
	ld	a,(in_clip)
	or	a
	ld	a,b
	jr	z,set_player_ref
	xor	4		; the shown page
set_player_ref:
	ld	(REF_BANK),a
	ld	a,(in_clip)	; 0, 1, 2: PREPARE_CLEAR, PREPARE_COPY, PREPARE_SPANS
	inc	a
	cp	3
	jr	c,set_player_prepare
	xor	a
set_player_prepare:
	ld	b,a
	ld	a,(started)	; the first frame of all: its page is black already
	or	a
	ld	a,b
	jr	nz,set_player_chosen
	xor	a		; PREPARE_SPANS, its copy list empty
set_player_chosen:
	ld	(PREPARE),a
	ret

; Waits for the blank the frame is due in, or the next one when that has
; begun already (the frame is late); the first frame of all shows in the
; next blank and starts the clock.
wait_due:
	ld	a,(started)
	or	a
	jr	nz,wait_due_scheduled
	inc	a
	ld	(started),a
	call	copy_first_frame
	call	wait_next_blank
	ld	hl,(BLANKS)
	ld	(due),hl
	ret
wait_due_scheduled:
	ld	hl,(BLANKS)
	ld	de,(due)
	or	a
	sbc	hl,de		; blanks - due >= 0: its blank has begun
	jp	m,wait_due_loop
	if	LOOP_RECORD
	jp	late_frame	; the lag kept from flipping the sign
	ds	6
	else
	ld	hl,(LATE)
	inc	hl
	ld	(LATE),hl
	jr	wait_next_blank
	endif
wait_due_loop:
	call	POLL_BLANK
	ld	hl,(BLANKS)
	ld	de,(due)
	or	a
	sbc	hl,de
	jp	m,wait_due_loop
	ret

; The first frame of all, drawn on page 1, copied whole to page 0 with the
; display off (a black screen, as before), so that the second frame is
; drawn on a page that holds the first: no tile needs bringing across (its
; copy list is empty), and the second frame is set up as any later one
; (in_clip 1 now, 2 once the first has shown).
copy_first_frame:
	ld	a,00h		; display off
	out	(VDP_CTRL),a
	ld	a,80h + 1
	out	(VDP_CTRL),a
	ld	a,32		; R#32.. through R#17
	out	(VDP_CTRL),a
	ld	a,80h + 17
	out	(VDP_CTRL),a
	if	LOOP_RECORD
	call	keep_first_rows	; as long as the load it stands for
	else
	ld	hl,copy_command
	endif
	ld	bc,COPY_COMMAND_OTIR
	otir
copy_first_frame_wait:
	call	POLL_BLANK	; S#2: CE; the blanks stay counted, so that the
	rrca			; first frame shows at the start of one
	jr	c,copy_first_frame_wait
	ld	a,40h		; display on
	out	(VDP_CTRL),a
	ld	a,80h + 1
	out	(VDP_CTRL),a
	ld	a,1
	ld	(in_clip),a
	ret

wait_next_blank:
	ld	de,(BLANKS)
wait_next_blank_loop:
	call	POLL_BLANK
	ld	hl,(BLANKS)
	or	a
	sbc	hl,de
	jr	z,wait_next_blank_loop
	ret

; due += A / B as a mixed number: whole, and remainder over B.
next_due:
	ld	hl,(due)
	ld	de,(whole)
	add	hl,de
	ld	(due),hl
	ld	hl,(remainder)
	ld	de,(fraction)
	add	hl,de
	ld	de,(denominator)
	or	a
	sbc	hl,de
	jr	nc,next_due_carry
	add	hl,de
	ld	(remainder),hl
	ret
next_due_carry:
	ld	(remainder),hl
	ld	hl,(due)
	inc	hl
	ld	(due),hl
	ret

; The bank src_bank at 4000h and the next at 8000h, for the player too.
show_banks:
	ld	a,(src_bank)
	ld	(STREAM_BANK),a
	ld	(BANK1),a
	inc	a
	ld	(BANK2),a
	ret

; The read position moved on by BC bytes, as a bank and an offset in it.
move_on:
	ld	hl,(src_offset)
	add	hl,bc
move_on_bank:
	ld	a,h
	cp	40h
	jr	c,move_on_done
	sub	40h
	ld	h,a
	ld	a,(src_bank)
	inc	a
	ld	(src_bank),a
	jr	move_on_bank
move_on_done:
	ld	(src_offset),hl
	ret

; SCREEN 12: graphic 7 with YJK, 256 x 192, page 0 shown, no sprites; both
; pages cleared by the VDP (HMMV over 512 lines), then the display on and
; R#15 = 2: the player reads S#2 only.
screen12:
	ld	hl,vdp_setup
	ld	b,(vdp_setup_end - vdp_setup) / 2
screen12_registers:
	ld	a,(hl)
	out	(VDP_CTRL),a
	inc	hl
	ld	a,(hl)
	out	(VDP_CTRL),a
	inc	hl
	djnz	screen12_registers
	ld	a,(hz_bit)
	out	(VDP_CTRL),a
	ld	a,80h + 9	; 192 lines at the machine's own rate
	out	(VDP_CTRL),a
	ld	a,36		; R#36.. through R#17
	out	(VDP_CTRL),a
	ld	a,80h + 17
	out	(VDP_CTRL),a
	ld	hl,clear_command
	ld	bc,CLEAR_COMMAND_OTIR
	otir
screen12_clear:
	in	a,(VDP_CTRL)	; S#2: CE
	rrca
	jr	c,screen12_clear
	ld	a,40h		; display on
	out	(VDP_CTRL),a
	ld	a,80h + 1
	out	(VDP_CTRL),a
	ret

; Value, then 80h + register number.
vdp_setup:
	db	00h, 80h + 1	; display off while the screen is cleared
	db	0Eh, 80h + 0	; graphic 7
	db	1Fh, 80h + 2	; pattern name table: page 0
	db	00h, 80h + 7	; border 0
	db	0Ah, 80h + 8	; 64K VRAM chips, sprites off
	db	00h, 80h + 14
	db	02h, 80h + 15	; status register 2
	db	00h, 80h + 23	; no vertical scroll
	db	08h, 80h + 25	; YJK, no YAE: SCREEN 12
	db	00h, 80h + 26	; no horizontal scroll
	db	00h, 80h + 27
vdp_setup_end:

; HMMV of 0 over both pages: R#36..R#46.
clear_command:
	dw	0, 0		; DX, DY
	dw	256, 512	; NX, NY
	db	0, 0, 0C0h	; colour, ARG, HMMV
clear_command_end:
CLEAR_COMMAND_OTIR	equ	(clear_command_end - clear_command) * 256 + VDP_INDIRECT

; HMMM of page 1 to page 0: R#32..R#46.
copy_command:
	dw	0, 256		; SX, SY
	dw	0, 0		; DX, DY
	dw	256, 192	; NX, NY
	db	0, 0, 0D0h	; colour, ARG, HMMM
copy_command_end:
COPY_COMMAND_OTIR	equ	(copy_command_end - copy_command) * 256 + VDP_INDIRECT

slots_reading:	db	0		; port A8h: the ROM in pages 1 and 2
slots_playing:	db	0		; the ROM in page 1 alone, RAM elsewhere
src_bank:	db	0		; where the next frame's length lies
src_offset:	dw	0
length:		dw	0
frames_left:	dw	0
in_clip:	db	0		; 0 for a clip's first frame, 1 for its second, then 2
started:	db	0		; the first frame of all has shown
due:		dw	0		; the blank the next frame is due in
whole:		dw	0		; this machine's schedule (from schedule_50/60)
fraction:	dw	0
denominator:	dw	0
remainder:	dw	0

	if	LOOP_RECORD
; The loop record, right after the last frame (where src_bank and src_offset
; point when the clip ends): the fields the second frame needs once the
; restart's work has ended, on a 50 Hz and on a 60 Hz machine (a byte each:
; its decode and the loader's work, bounded by kvqrom); the tile rows the VDP
; copies from the first frame's rows kept below the pages (keep_first_rows),
; a count and per copy SY (2 bytes), DY in the page and NY; then runs of the
; first frame's tiles in the other rows, each a header (A7..0 and A13..8 +
; 40h of its first line's write address, its 16 KB bank in the page, its
; bytes a line: 8 a tile, at most 64) and its 8 lines, ended by FFh (no run's
; A7..0: those are multiples of 8).  Every tile where the last frame or the
; one before differs from the first is copied or in a run, so after the
; record is written a page holding either holds the first frame exactly.
; The CPU never writes a row the VDP copies.
LOOP_FIELDS	equ	2
RUN_END		equ	0FFh
MAX_COPIES	equ	16
KEPT_ROWS_SY	equ	256		; the first frame is drawn on page 1
LAG_LIMIT	equ	10h		; 4096 fields, in the lag's high byte

; The restart: the record written on the page not shown (the frame before
; the last), which then shows in its blank as if decoded; once it shows,
; loop_next_due writes it again on the other page (the last frame), so the
; second frame finds the first on both pages and brings nothing across, as
; in the first round (its copy list is empty).
loop_restart:
	call	show_banks
	ld	a,(src_bank)	; the record's place, for the second write
	ld	(record_bank),a
	ld	hl,(src_offset)
	ld	(record_offset),hl
	ld	de,WINDOW
	add	hl,de
	ld	a,(hz_bit)	; this machine's fields for the second frame
	or	a
	jr	nz,loop_restart_fields
	inc	hl
loop_restart_fields:
	ld	a,(hl)
	ld	(restart_fields),a
	ld	a,(DRAWN_PAGE)
	xor	1
	ld	(DRAWN_PAGE),a
	call	write_record
	ld	a,2		; the frames after it as any later one
	ld	(in_clip),a
	ld	(restarting),a
	jp	frame_decoded

; next_due, and after the restart's frame has shown: the record written on
; the page now not shown, the second frame's place found, and the clock.
; The second frame is due at the later of its blank and the blank after
; this work ends + restart_fields; when that moves it, the schedule goes on
; from there as it does from the first frame of all.  Then a clip whose
; frames fill their time keeps its pace in every round, the restart alone
; late: the lag never grows from round to round.
loop_next_due:
	call	next_due
	ld	a,(restarting)
	or	a
	ret	z
	xor	a
	ld	(restarting),a
	ld	a,(DRAWN_PAGE)
	xor	1
	ld	(DRAWN_PAGE),a
	call	write_record
	ld	a,(DRAWN_PAGE)
	xor	1
	ld	(DRAWN_PAGE),a
	call	second_frame
	ld	hl,(BLANKS)	; the blank after the work ends + the fields
	inc	hl
	ld	a,(restart_fields)
	ld	e,a
	ld	d,0
	add	hl,de
	ld	de,(due)
	or	a
	sbc	hl,de		; the lag stays far within 16 bits (late_frame)
	ret	m
	ret	z
	add	hl,de
	ld	(due),hl
	ld	hl,(schedule_60 + 6)	; the remainder as the first frame leaves it
	ld	a,(hz_bit)
	or	a
	jr	z,loop_next_due_half
	ld	hl,(schedule_50 + 6)
loop_next_due_half:
	ld	de,(fraction)
	add	hl,de
	ld	de,(denominator)
	or	a
	sbc	hl,de
	jr	nc,loop_next_due_remainder
	add	hl,de
loop_next_due_remainder:
	ld	(remainder),hl
	ret

; The second frame follows the first's bytes; frame_shown counts the
; restart's frame off.
second_frame:
	ld	a,(first_bank)
	ld	(src_bank),a
	ld	hl,(first_offset)
	ld	(src_offset),hl
	call	show_banks
	ld	hl,(src_offset)
	ld	de,WINDOW
	add	hl,de
	ld	e,(hl)
	inc	hl
	ld	d,(hl)
	push	de
	ld	bc,2
	call	move_on
	pop	bc
	call	move_on
	ld	hl,(frames)
	ld	(frames_left),hl
	ret

; A frame shown late: counted, and when its lag (HL, blanks - due) reaches
; 4096 fields its blank is taken as this one.  due and blanks are 16-bit
; counts compared by the sign of their difference, which a lag of 32768
; would flip, and a clip left looping for hours whose frames are late could
; build one up; 4096 fields (over a minute) is a lag no clip catches up on.
late_frame:
	ld	a,h
	cp	LAG_LIMIT
	jr	c,late_frame_count
	ld	hl,(BLANKS)
	ld	(due),hl
late_frame_count:
	ld	hl,(LATE)
	inc	hl
	ld	(LATE),hl
	jp	wait_next_blank

; The record's tiles written into the page DRAWN_PAGE names: its copies taken
; into RAM (the windows move on), its runs written while the VDP makes them.
write_record:
	ld	a,(record_bank)
	ld	(src_bank),a
	call	show_banks
	ld	hl,(record_offset)
	ld	de,WINDOW + LOOP_FIELDS
	add	hl,de
	ld	a,(hl)
	inc	hl
	ld	(copies_left),a
	add	a,a
	add	a,a
	ld	c,a
	ld	b,0
	ld	de,copy_list
	ld	(copy_next),de
	or	a
	jr	z,write_record_runs
	ldir
write_record_runs:
	call	write_runs
	jp	finish_copies

; The runs from HL (in 4000h..7FFFh or 8000h..BFFFh, the windows showing
; src_bank and the next) to the page DRAWN_PAGE names.  A run's header and
; bytes, at most 516, lie within the two windows when it begins below
; 8000h, so the windows move on a bank whenever a run would begin past it.
; A look at the blank before each run (a run takes at most about 11,500 T),
; and at CE: an idle VDP takes the next copy.  A run of t tiles: 1,043 +
; 1,304 t T (OUTI 19 T a byte with the VDP port's wait state, so no two VRAM
; writes come closer than 15 T, also while a copy runs; 55 T a line's
; address).  lib/playercost's LoopRestartBound counts it.
write_runs:
	call	POLL_BLANK
	rrca			; CE clear: the VDP takes the next copy, if any
	call	nc,next_copy
	bit	7,h
	call	nz,next_window
	ld	a,(hl)
	cp	RUN_END
	ret	z
	ld	e,a
	inc	hl
	ld	d,(hl)
	inc	hl
	ld	a,(DRAWN_PAGE)	; R#14: the page's first bank + the run's
	add	a,a
	add	a,a
	add	a,(hl)
	inc	hl
	out	(VDP_CTRL),a
	ld	a,80h + 14
	out	(VDP_CTRL),a
	ld	a,(hl)
	inc	hl
	ld	(run_width),a
	ld	c,VDP_DATA
write_run_line:
	ld	a,e
	out	(VDP_CTRL),a
	ld	a,d
	out	(VDP_CTRL),a
	ld	a,(run_width)
	ld	b,a
write_run_bytes:
	rept	8
	outi
	endm
	jp	nz,write_run_bytes
	inc	d
	ld	a,d
	and	7
	jr	nz,write_run_line
	jp	write_runs

; The windows a bank on: HL from 8000h..BFFFh to the same byte at 4000h..
next_window:
	ld	a,h
	sub	40h
	ld	h,a
	ld	a,(src_bank)
	inc	a
	ld	(src_bank),a
	jp	show_banks

; Starts the next of the copies, if any (the VDP is idle).  Keeps HL; 611 T
; with a copy (R#32..R#46 sent with OTIR), 41 without.
next_copy:
	ld	a,(copies_left)
	or	a
	ret	z
	dec	a
	ld	(copies_left),a
	push	hl
	ld	hl,(copy_next)
	ld	de,restart_command + 2
	ldi			; SY
	ldi
	ld	a,(hl)		; DY: the row in the page drawn on
	ld	(restart_command + 6),a
	inc	hl
	ld	a,(DRAWN_PAGE)
	ld	(restart_command + 7),a
	ld	a,(hl)		; NY
	ld	(restart_command + 10),a
	inc	hl
	ld	(copy_next),hl
	ld	a,32		; R#32.. through R#17
	out	(VDP_CTRL),a
	ld	a,80h + 17
	out	(VDP_CTRL),a
	ld	hl,restart_command
	ld	bc,COPY_COMMAND_OTIR
	otir
	pop	hl
	ret

; Waits until every copy has been made.
finish_copies:
	call	POLL_BLANK
	rrca
	jr	c,finish_copies
	ld	a,(copies_left)
	or	a
	ret	z
	call	next_copy
	jr	finish_copies

; After the first frame of all is drawn (on page 1), its tile rows 0..15 are
; kept in the VRAM below the two pages, which nothing else touches: rows 0..7
; at Y 192..255 (page 0's), rows 8..15 at Y 448..511 (page 1's).  Then HL
; as copy_first_frame's own copy wants it; R#17 pointed at R#32 again.
keep_first_rows:
	ld	hl,keep_commands
	ld	d,2
keep_first_rows_next:
	ld	a,32
	out	(VDP_CTRL),a
	ld	a,80h + 17
	out	(VDP_CTRL),a
	ld	bc,COPY_COMMAND_OTIR
	otir
keep_first_rows_wait:
	call	POLL_BLANK
	rrca
	jr	c,keep_first_rows_wait
	dec	d
	jr	nz,keep_first_rows_next
	ld	a,32
	out	(VDP_CTRL),a
	ld	a,80h + 17
	out	(VDP_CTRL),a
	ld	hl,copy_command
	ret

; HMMM of page 1's lines 0..63 to Y 192 and 64..127 to Y 448: R#32..R#46.
keep_commands:
	dw	0, KEPT_ROWS_SY, 0, 192, 256, 64
	db	0, 0, 0D0h
	dw	0, KEPT_ROWS_SY + 64, 0, 448, 256, 64
	db	0, 0, 0D0h

; The restart's copy, filled in by next_copy: R#32..R#46.
restart_command:
	dw	0, 0, 0, 0, 256, 0
	db	0, 0, 0D0h

run_width:	db	0
restarting:	db	0		; the restart's frame is being shown
restart_fields:	db	0
record_bank:	db	0		; where the loop record lies
record_offset:	dw	0
copies_left:	db	0
copy_next:	dw	0
copy_list:	ds	4 * MAX_COPIES
	endif

; The player builds tables from ED00h on (REF_HIGH in kvqplay.asm).
PLAYER_TABLES	equ	0ED00h
	if	$ > PLAYER_TABLES
	.error	the loader reaches the player's tables at ED00h
	endif
