; kvqplay: shows one ZRT frame on an MSX2+ in SCREEN 12 (pasmo syntax).
;
; Interface (fixed; the ROM's loader and the test harness call it):
;   C000h decode_frame.  In: HL = the frame as kvqrom lays it out in the
;   ROM, read straight from there through one window: the bank stream_bank
;   in page 1 (HL in 4000h..7FFFh; page 2 is RAM).  No tile row's bytes
;   cross a bank end: the frame is a segment per bank it takes, each a byte
;   saying before which tile row (ty8) the window moves on to the next bank,
;   whose first byte begins the next segment (0: the last segment), then the
;   ZRT stream's bytes up to that row.  stream_bank says where the window is
;   at the return.
;   draw_bank, ref_bank and prepare set.  It draws the frame
;   on the page draw_bank names (R#14 of its first 16 KB: 0 for page 0 at
;   00000h, 4 for page 1 at 10000h; 256 bytes a row), which the viewer does
;   not see; the other page shows the frame before.  The drawn page holds the
;   frame before that one, so first the tiles the shown frame changed are
;   brought across by the VDP's own copy (HMMM), a tile row at a time, ahead
;   of the decoding (prepare = PREPARE_SPANS): in each row the span the
;   caller gives, from the first to the last tile the shown frame changed and
;   this one leaves unchanged (kvqrom writes them for each frame); the first
;   frame of a clip clears the page instead (PREPARE_CLEAR, with ref_bank =
;   draw_bank, so that its references are black), the one after it copies
;   every row (PREPARE_COPY).  References are read from the page ref_bank
;   names.  Nothing is kept between calls.
;   C003h poll_blank: looks at the VDP's vertical blank once and counts one
;   in `blanks` when it has begun since the last look (decode_frame does so
;   at least every 16,000 T-states; its caller must too while it waits).
;   Out: A = S#2.  Keeps every other register.
;   C006h draw_bank, C007h ref_bank, C008h prepare, C009h blanks (2 bytes).
;   C00Bh init_tables: builds the quantizers' pages (0000h..3EFFh,
;   8000h..B1FFh and more; RAM) and the other tables, once before the first
;   frame (it builds pages over the tables only it reads).
;   C00Eh stream_bank.  C00Fh the address
;   of the spans (48 bytes: per tile row the first and last tile to copy,
;   column x 8, or FFh), which the caller fills before each frame.
;   R#15 must select S#2 throughout (it gives both VR and the command
;   engine's CE, so the two never need R#15 changed).
;   Changes AF, BC, DE, HL, IX, the alternate registers (AF' included) and
;   VDP R#14 and R#17; keeps IY.  Interrupts are off while it runs (the VRAM
;   address is set in two writes to port 99h, which an interrupt handler
;   reading the status would break; and SP points into the stream, a table
;   or the work area while code bytes and operands' addresses are popped or
;   chroma columns pushed) and are on again at the
;   return if they were on at the call.  Uses 14 bytes of the caller's stack,
;   calls no BIOS, touches only ports 98h, 99h and 9Bh and the mapper's bank
;   registers.  Two VRAM accesses are
;   always at least 15 T-states apart, a copy running or not, and none touches
;   the rows the VDP copies meanwhile.
;
; Frame: 768 tiles in scan order.  An unchanged tile costs its flag bit: its
; pixels are already on screen.  A coded tile is built in RAM:
;   REF  the tile's previous pixels, read back from VRAM when a mode is
;        differential (there is no room for a copy of the frame shown);
;   the luma run's samples, each where the sender takes it: the operand of
;        its pixel's ld l,n in write_tile (the serpentine order undone by the
;        store addresses, and nothing read back to send it);
;   the chroma runs' samples, each the operand of its pair of pixels' ld e,n
;        in the sender (a column down the sender's pages);
; then it is sent row by row as the Y bits of each luma sample OR the chroma
; bits of its chroma sample (table lookups of both).  Keeping chroma and luma
; apart gives the same bytes as chroma first, then luma.
;
; Flag bits are read in the alternate set: HL' = read position, shared with
; the code bytes; D' = the current flag byte shifted left with a 1 behind its
; last bit, so an empty byte shows as zero (the absolute chroma columns' code,
; which knows each bit's place, holds it as read: chroma_absolute).  E' = tile
; column * 8; while a tile is sent, C' = the row's VRAM address high byte.

VDP_DATA	equ	98h
VDP_CTRL	equ	99h
VDP_INDIRECT	equ	9Bh		; the register R#17 points at
R14		equ	80h + 14	; register write: VRAM address bits 16..14
R17		equ	80h + 17
WRITE_ADDR	equ	40h		; address high byte flag for a write
VR		equ	40h		; S#2: vertical blank
HMMM		equ	0D0h		; VDP command: copy a rectangle of bytes
HMMV		equ	0C0h		; VDP command: fill a rectangle of bytes
BANK_PAGE1	equ	6000h		; ASCII16: the ROM bank shown at 4000h..7FFFh
WINDOW		equ	4000h

; How the drawn page is brought up to the shown frame (prepare).
PREPARE_SPANS	equ	0
PREPARE_CLEAR	equ	1
PREPARE_COPY	equ	2

; A coded tile's chroma (chroma_kind, set only where differential luma,
; which alone asks for it, follows): ABSOLUTE (0) columns are all stored;
; FLAT: every column is flat and absolute, only row 0 of each is stored;
; DIFFERENTIAL: the tile's previous pixels are read into REF already.
ABSOLUTE	equ	0
FLAT		equ	4
DIFFERENTIAL	equ	1

	org	0C000h

	jp	decode_frame
	jp	poll_blank
draw_bank:	db	0
ref_bank:	db	0
prepare:	db	PREPARE_CLEAR
blanks:		dw	0
	jp	init_tables
stream_bank:	db	0
spans_at:	dw	spans

; One flag bit into carry (alternate set).
FLAG	macro
	local	have
	sla	d
	jp	nz,have
	ld	d,(hl)
	inc	hl
	rl	d
have:
	endm

; A = the next n flag bits, first bit highest (alternate set).
FIELD	macro	n
	xor	a
	BITS	n
	endm

; A = A shifted left by n flag bits, first bit highest (alternate set).
BITS	macro	n
	rept	n
	FLAG
	rla
	endm
	endm

; One flag bit decides, and a 0 bit costs no test for an empty flag byte
; (which shifts out the 1 behind its last bit): a 0 goes on at once, a 1 or
; an empty byte goes to `stub`, a FLAG_1_STUB that ends at `target` for a 1
; or back at `back`.
JP_FLAG_1	macro	target, stub
	sla	d
	jp	c,stub
	endm

FLAG_1_STUB	macro	target, back
	jp	nz,target
	ld	d,(hl)
	inc	hl
	rl	d
	jp	c,target
	jp	back
	endm

; A tile's samples are kept in the sender's own code, which init_tables
; copies into page 2, a row a page (SENDER + 256 r, from SENDER_AT on): a
; row is WRITE_ROW and four pairs of pixels of PAIR_BYTES each, pair m's
; chroma sample the operand of its ld e,n (1 byte into the pair), its luma
; samples those of its two ld l,n (4 and 10 bytes in).  The chroma decoders
; write a column down the pages (inc d), and the last column's operand is
; PAIR_BYTES before a page end, so that stepping past it wraps E to 0.
WRITE_ROW_BYTES	equ	7
PAIR_BYTES	equ	15
SENDER		equ	0B200h
SENDER_AT	equ	256 - 4 * PAIR_BYTES - WRITE_ROW_BYTES - 1	; its jump's opcode
				; the page's last byte
CHROMA_OPERANDS	equ	SENDER + SENDER_AT + WRITE_ROW_BYTES + 1
write_tile_rows	equ	SENDER + SENDER_AT	; row 0 of the sender

; luma_at = the operand of the pixel at place p (row-major) of the tile.
LUMA_OPERAND	macro	pixel
luma_at	defl	SENDER + 256 * ((pixel) / 8) + SENDER_AT + WRITE_ROW_BYTES + PAIR_BYTES * (((pixel) and 7) / 2) + 4 + 6 * ((pixel) and 1)
	endm

; chroma_at = the operand of chroma sample r of column m.
CHROMA_AT	macro	column, row
chroma_at	defl	CHROMA_OPERANDS + 256 * (row) + PAIR_BYTES * (column)
	endm

; After a coded chroma column (main set, DE past its row 7): DE = the next
; column's row 0, Z after the last one.  26 T.
NEXT_COLUMN	macro
	ld	d,CHROMA_OPERANDS / 256
	ld	a,e
	add	a,PAIR_BYTES
	ld	e,a
	endm

; Place of serpentine sample k in the tile (row-major).
PLACE	macro	k
row	defl	(k) / 8
col	defl	(k) - row * 8
place	defl	row * 8 + col + (row and 1) * (7 - 2 * col)
	endm

; luma_at = the operand of serpentine sample k.
LUMA_AT	macro	k
	PLACE	k
	LUMA_OPERAND	place
	endm

; A look at the vertical blank (poll_blank's) at the start of every coded
; tile, before its luma when its chroma is differential and, when the luma is
; differential, before the tile is sent (with a poll_blank between its run
; and the sums against the reference, and one in a 2-code run), so that no
; blank goes unseen within a tile (which may take 30,000 T; from the tile's
; look through absolute chroma and an absolute 4- or 16-code luma run to the
; next tile's or the row's end at most about 12,000).  VR at the last look is
; the compare's own operand, `seen` (vr_changed keeps each one up to date).
; Changes A; 40 T.
LOOK	macro	seen
	in	a,(VDP_CTRL)	; S#2
	and	VR
seen	equ	$ + 1
	cp	0
	call	nz,vr_changed
	endm

; VDP register n = A, written on its own (port 99h).  Changes A.  34 T.
SET_REGISTER	macro	n
	out	(VDP_CTRL),a
	ld	a,80h + (n)
	out	(VDP_CTRL),a
	endm

; The 16-code quantizer's pages a code byte turns into samples through
; (built by init_tables): per state s three pages by code byte, the high
; nibble's delta, the low nibble's (from the state after the high nibble),
; and the first page of the state after both, so that a code byte is two
; adds and a page step with no index between them.
; The pages lie from 0000h on, state s at page 3s.  H = the first page of
; the StartState in the low nibble of A, a run's last code byte, by
; STATE16_PAGES (3 x the nibble, built by init_tables).  Changes L.  21 T.
STATE_PAGE16	macro
	ld	l,a
	ld	h,STATE16_PAGES / 256
	ld	h,(hl)
	endm

; The 4-code quantizer's pages, five a state (built by init_tables): by
; code byte, the deltas of its four codes, each from the state the codes
; before it left, and the first page of the state after all four, so that a
; code byte is four adds and a page step with no index between them.
; H = the first page of StartState A, by STATE_PAGES4 (state_pages4
; over a page, 16 times, where init_tables puts it: A's bits 7..4 do not
; matter).  Changes L.  21 T.
STATE_PAGE4	macro
	ld	l,a
	ld	h,STATE_PAGES4 / 256
	ld	h,(hl)
	endm

; The code byte just taken's low nibble (H:L at its entry in the state's
; first page), after its high nibble's sample in A: that sample stored at DE,
; A += the low nibble's delta and stored at the next page's DE, D past it and
; H on to the next state's page.  44 T.
LOW_NIBBLE16	macro
	inc	d
	inc	h
	add	a,(hl)
	ld	(de),a
	inc	d
	inc	h
	ld	h,(hl)
	endm

; A tile's unchanged flag (alternate set): a 0 bit (coded) needs no test for
; an empty byte, which shifts out the 1 behind its last bit; then the next
; tile column, to the row's end.
TILE_STEP	macro	loop, next, coded, flags
	sla	d
	jp	nc,coded
	jp	z,flags
next:
	ld	a,e
	add	a,8
	ld	e,a
	jr	nz,loop
	endm

; A new flag byte while unchanged flags are read: a byte of eight unchanged
; tiles within the tile row is passed over at once.
TILE_FLAGS	macro	flags, coded, next
	local	flag_byte
	ld	a,(hl)
	inc	a
	jr	nz,flag_byte
	ld	a,e
	cp	256 - 64 + 1
	jr	nc,flag_byte
	inc	hl
	add	a,64
	ld	e,a
	jr	nz,flags
	ld	d,80h		; no flag bit left
	jp	row_done
flag_byte:
	ld	d,(hl)
	inc	hl
	scf			; the sentinel behind the byte's last bit
	rl	d
	jp	nc,coded
	jp	next
	endm

decode_frame:
	ld	a,i		; P/V = IFF2
	push	af
	di
	push	iy
	ld	a,(hl)		; the first segment's row, where the window moves on
	inc	hl
	ld	(bank_row),a
	push	hl
	exx
	pop	hl
	ld	d,80h		; no flag bit left
	ld	e,0
	exx
	xor	a
	ld	(ty8),a
	dec	a
	ld	(solid_row),a	; none: the caller's commands may have run
	ld	a,WRITE_ADDR
	ld	(write_high),a
	ld	a,(ref_bank)
	ld	(ref_r14),a
	ld	a,(draw_bank)
	ld	(draw_r14),a
	call	set_r14
	ld	a,(draw_bank)	; the pages' Y offsets: page 1 is at Y = 256
	rrca
	rrca
	ld	(cmd_dy + 1),a
	xor	1
	ld	(cmd_sy + 1),a
	call	save_sp
	xor	a
	call	prepare_row
	call	begin_row
	exx
tile_loop:
	TILE_STEP	tile_loop, next_tile, coded_tile, tile_flags
row_done:
	exx
	call	end_row
	exx
	jr	nz,tile_loop
	pop	iy
	pop	af
	ret	po
	ei
	ret
tile_flags:
	TILE_FLAGS	tile_flags, coded_tile, next_tile

; ---------------------------------------------------------------------------
; Tile rows (main set).  A row's copy runs while the row before is decoded.

; Moves on to the next row.  Out: Z at the end of the frame.  319 T a row
; with begin_row and its look at the blank and the look at bank_row (152
; more with a new bank of VRAM, 121 more with the ROM's next bank);
; prepare_row, the wait for the copy and the looks that find the blank
; changed aside.  begin_row's look, which also gives CE, is the row's one;
; after the frame's last row begin_row only looks and waits until the VDP
; is done (a solid tile's copy may still run), 172 T from the jump.
end_row:
	ld	a,(ty8)
	add	a,8
	ld	(ty8),a
	cp	192
	jr	z,begin_row	; the last row: only the wait for the VDP
bank_row	equ	$ + 1
	cp	0		; the row the frame's bytes go on from the next bank
	call	z,next_bank
	ld	b,a
	and	3Fh
	or	WRITE_ADDR
	ld	(write_high),a
	and	3Fh		; a new 16 KB bank of VRAM every 8 tile rows
	jr	nz,begin_row
	ld	a,b
	rlca
	rlca
	and	3
	ld	b,a
	ld	a,(ref_bank)
	add	a,b
	ld	(ref_r14),a
	ld	a,(draw_bank)
	add	a,b
	ld	(draw_r14),a
	call	set_r14
; Waits until the VDP is done (the copy of the row at ty8, or a solid tile's
; copy), then starts the next row's.  Out: NZ; Z at ty8 = 192, the frame's
; end, where nothing starts.
begin_row:
	call	poll_blank
	rrca			; CE
	jr	c,begin_row
	ld	a,(ty8)
	cp	192 - 8
	jr	nc,begin_row_last
	rrca
	rrca
	rrca
	inc	a
	call	prepare_row
begin_row_last:
	xor	192		; Z after the frame's last row
	ret

; Starts the command that brings tile row A of the drawn page up to the shown
; frame, if any: a copy of the span of tiles the shown frame changed there
; (PREPARE_SPANS), of the whole row (PREPARE_COPY), or a fill with 0
; (PREPARE_CLEAR).  137 T without a command; 710 with the copy of a span,
; 651 with that of a whole row, 654 with the fill, of which 458 send the 15
; registers (OTIR 355) and return.
prepare_row:
	ld	b,a
	add	a,a
	ld	c,a		; 2 x tile row
	add	a,a
	add	a,a
	ld	(cmd_sy),a
	ld	(cmd_dy),a
	ld	a,(prepare)
	cp	PREPARE_SPANS
	jr	nz,prepare_whole_row
	ld	a,c
	add	a,spans and 255
	ld	l,a
	ld	h,spans / 256
	ld	a,(hl)		; the first tile changed, FFh for none
	cp	0FFh
	ret	z
	ld	(cmd_sx),a
	ld	(cmd_dx),a
	ld	b,a
	inc	l
	ld	a,(hl)		; the last tile changed
	sub	b
	add	a,8
	ld	(cmd_nx),a
	ld	a,0
	adc	a,a		; 256 bytes for the whole row
	ld	(cmd_nx + 1),a
	ld	a,HMMM
	jr	start_command
prepare_whole_row:
	ld	b,a
	xor	a
	ld	(cmd_sx),a
	ld	(cmd_dx),a
	ld	(cmd_nx),a
	inc	a
	ld	(cmd_nx + 1),a
	ld	a,b
	cp	PREPARE_COPY
	ld	a,HMMM
	jr	z,start_command
	ld	a,HMMV
; R#32..R#46 from cmd_regs with the command A: the VDP starts at once.
; solid_row becomes A, no tile row: the registers are no longer a solid
; tile's copy.
start_command:
	ld	(cmd_op),a
	ld	(solid_row),a
	ld	a,32
	out	(VDP_CTRL),a
	ld	a,R17
	out	(VDP_CTRL),a
	ld	hl,cmd_regs
	ld	bc,15 * 256 + VDP_INDIRECT
	otir
	ret

; The command registers R#32..R#46 as sent.
cmd_regs:
cmd_sx:		dw	0
cmd_sy:		dw	0
cmd_dx:		dw	0
cmd_dy:		dw	0
cmd_nx:		dw	0
cmd_ny:		dw	8
cmd_clr:	db	0
cmd_arg:	db	0
cmd_op:		db	0

; One look at the vertical blank (S#2 VR): a blank has begun when VR has
; risen since the last look.  Out: A = S#2.  92 T with the call, 241 when a
; blank begins, 172 when it ends (the looks' operands kept up to date).
poll_blank:
	in	a,(VDP_CTRL)	; S#2 (R#15 = 2 throughout)
	push	af
	and	VR
vr_seen	equ	$ + 1
	cp	0		; VR at the last look
	call	nz,vr_changed
	pop	af
	ret
vr_changed:
	ld	(vr_seen),a
	ld	(look_coded),a
	ld	(look_luma),a
	ld	(look_differential),a
	or	a
	ret	z
	push	hl
	ld	hl,(blanks)
	inc	hl
	ld	(blanks),hl
	pop	hl
	ret

; The stream is read through one ROM window, the bank stream_bank at 4000h
; (ASCII16 mapper); kvqrom ends a segment of the frame where the next tile
; row would cross the bank's end, and the row after which the window moves
; on to the next bank, whose first byte is the next segment's row, is
; bank_row's (19 T a row to compare it).  In: A = the next row's ty8.  Out:
; HL' = the next segment's bytes, A = ty8.  140 T with the call.
next_bank:
	ld	a,(stream_bank)
	inc	a
	ld	(stream_bank),a
	ld	(BANK_PAGE1),a
	exx
	ld	hl,WINDOW
	ld	a,(hl)		; the row at which this segment ends
	inc	hl
	exx
	ld	(bank_row),a
	ld	a,(ty8)
	ret

; stack_save = SP as in a routine the tiles call: the luma routines that
; point SP into the stream or a table take it back from there, each from
; the operand of its own ld sp,nn (11 T instead of ld sp,(nn)'s 22), stored
; here once a frame; so do column_16code and column_4code, called for most
; coded chroma columns.
save_sp:
	ld	(stack_save),sp
	ld	(luma_sp_flat),sp
	ld	(luma_sp_2code),sp
	ld	(luma_sp_4code),sp
	ld	(luma_sp_16code),sp
	ld	(luma_sp_reference),sp
	ld	(column16_sp),sp
	ld	(column4_sp),sp
	ld	hl,2		; the tiles' SP, above save_sp's return address,
	add	hl,sp		; for the absolute chroma columns' inline 16-code
	ld	(chroma16_sp_0),hl
	ld	(chroma16_sp_1),hl
	ld	(chroma16_sp_2),hl
	ld	(chroma16_sp_3),hl
	ld	(chroma16_sp_4),hl
	ld	(chroma16_sp_5),hl
	ld	(chroma16_sp_6),hl
	ld	(chroma16_sp_7),hl
	ret

; R#14 = A: the upper bits of every VRAM address set afterwards.
set_r14:
	out	(VDP_CTRL),a
	ld	a,R14
	out	(VDP_CTRL),a
	ret

; The other halves of the tile's common decisions.
chroma_mode_1:
	FLAG_1_STUB	chroma_differential, chroma_absolute
luma_mode_1:
	FLAG_1_STUB	luma_differential, luma_field

; ---------------------------------------------------------------------------
; A coded tile (entered and left in the alternate set).
coded_tile:
	LOOK	look_coded
	exx
	ld	de,CHROMA_OPERANDS	; chroma samples down the sender's pages, column
				; after column
	exx
	JP_FLAG_1	chroma_differential, chroma_mode_1	; chroma mode
; Absolute chroma columns are read by code that knows where in the flag
; byte each bit lies, so that a field is a rotation and a mask instead of a
; loop over its bits: one copy of a column's reading for each place the
; column can start at (CHROMA_COLUMN), each going on to the copy for the
; place the column ended at.  Here D' becomes the flag byte as read, its
; next bit at bit k - 1 (k bits left; CHROMA_PLACES and CHROMA_BYTES give
; the entry and that byte for each form D' can have), and C' collects a bit
; per column, 1 for a flat one.  83 T.
chroma_absolute:
	ld	c,d
	ld	b,CHROMA_PLACES / 256
	ld	a,(bc)
	ld	(chroma_entry + 1),a
	inc	b
	ld	a,(bc)
	ld	d,a
	ld	c,0
chroma_entry:
	jp	chroma_entries

	if	($ and 255) > 256 - 24	; the entries within one page
	ds	256 - ($ and 255)
	endif
chroma_entries:			; by the bits left in the flag byte
	jp	chroma_at_0
	jp	chroma_at_1
	jp	chroma_at_2
	jp	chroma_at_3
	jp	chroma_at_4
	jp	chroma_at_5
	jp	chroma_at_6
	jp	chroma_at_7
	if	(chroma_entries and 255) > 256 - 24
	.error	chroma_entries must stay within its page
	endif

; The flag bits at known places (alternate set): D' = the flag byte as read,
; its next bit at bit rem - 1, rem (an assembler count along the code) the
; bits left in it; at 0 the next bit starts a new flag byte.

; Z = the next flag bit is 0.  10 T, 15 more for a new flag byte.
FLAG_AT	macro
	if	rem = 0
	ld	d,(hl)
	inc	hl
rem	defl	8
	endif
	bit	rem - 1,d
rem	defl	rem - 1
	endm

; A rotated right by `amount` places (mod 8), the shorter way round.
ROTATE	macro	amount
	if	((amount) and 7) <= 4
	rept	(amount) and 7
	rrca
	endm
	else
	rept	8 - ((amount) and 7)
	rlca
	endm
	endif
	endm

; A = the next n flag bits, first bit highest, shifted left by `shift`
; (n + shift <= 8), the other bits of A whatever the byte held there: for
; an index whose table repeats over them.  Within the byte 5 T and 5 a rotation; a field that
; goes on into the next byte 38 T and 5 a rotation; a new flag byte first
; 15 T more.
FIELD_BITS_AT	macro	n, shift
	if	rem = 0
	ld	d,(hl)
	inc	hl
rem	defl	8
	endif
	if	n <= rem
	ld	a,d
	ROTATE	rem - n - shift
rem	defl	rem - n
	else
	ld	a,d		; the next byte's first n - rem bits above the
	ld	d,(hl)		; byte's last rem bits, turned round to lie
	inc	hl		; in order
	xor	d
	and	0FFh shr (n - rem)
	xor	d
	ROTATE	rem - n - shift
rem	defl	8 - n + rem
	endif
	endm

; A = the next n flag bits, first bit highest, shifted left by `shift`
; (n + shift <= 8): within the byte 13 T and 5 a rotation, across 46 T
; and 5 a rotation; a new flag byte first 15 T more.
; FIELD_BITS_AT and the mask: the field alone.  8 T more.
FIELD_AT	macro	n, shift
	FIELD_BITS_AT	n, shift
	and	((1 shl n) - 1) shl shift
	endm

; A = an absolute chroma column's start byte less CHROMA_BIAS, 2s: the
; 6-bit field s turned or shifted to bits 7..2 with the flat flag after it
; at bit 1 (a cross-byte field merges its seven bits, field and flag, so no
; mask is needed), then sra a, which drops bit 0 and sign-extends.  Bit 0
; is then the flat flag: 0 for a coded column, whose start byte must be
; even, 1 for a flat one, which CAL and CAH ignore (PutChroma takes v div
; 2; a flat column's sample is only looked up).  15 to 25 T within the
; byte, 48 and 5 a rotation across; a new flag byte 15 T more.
CHROMA_START_AT	macro
	if	rem = 0
	ld	d,(hl)
	inc	hl
rem	defl	8
	endif
	if	rem >= 6
	ld	a,d
	rept	8 - rem
	add	a,a
	endm
rem	defl	rem - 6
	else
	ld	a,d		; the next byte's first 7 - rem bits above the
	ld	d,(hl)		; byte's last rem bits, turned round to lie
	inc	hl		; in order
	xor	d
	and	0FFh shr (7 - rem)
	xor	d
	ROTATE	rem
rem	defl	2 + rem
	endif
	sra	a
	endm

; column_16code's decoding, which the absolute chroma columns' copies also
; have inline (no call and ret; each copy takes the tiles' SP back by its
; own ld sp,nn, whose operand save_sp writes).  351 T.
COLUMN16_BODY	macro
	ld	sp,hl
	inc	hl
	inc	hl
	inc	hl
	ld	a,(hl)		; the last slot: the StartState
	inc	hl
	exx
	STATE_PAGE16
	ex	af,af'		; the start byte
	ld	(de),a
	inc	d
pair	defl	0
	rept	2
	pop	bc
	ld	l,c
	add	a,(hl)
	ld	(de),a
	LOW_NIBBLE16
	ld	l,b
	add	a,(hl)
	ld	(de),a
	if	pair = 0	; the last byte's low nibble is the StartState
	LOW_NIBBLE16
	else
	NEXT_COLUMN
	endif
pair	defl	pair + 1
	endm
	endm

; One absolute chroma column, starting with `at` bits left in the flag
; byte; the labels are where each kind of column goes on: the next column's
; copy for the place it ended at, or the end of the columns for that place.
; A flat column stores only its row 0 (filled in at the end when another
; column is coded); a coded one calls its decoder with the start byte in
; A' (ex af,af': the luma's start byte goes there only after the columns).
; A flat column, the commonest kind, ends with `at` - 7 = `at` + 1 bits
; left (mod 8), so its code comes last and runs on into the next copy,
; which follows (but the one for 7, which jumps to the one for 0).
; The start field takes 20 to 68 T by the place; the flat flag, bit 0 of
; A but in the copy for 6, where it begins the next flag byte, is turned
; into carry for C' and back (rrca, rlca).  A flat column then 80 T to the
; end of the columns or on into the next column's code (91 from the copy
; for 7; 100 in the copy for 6, its FLAG_AT's new flag byte included); a
; coded one 33 T (48 in the copy for 6) and its selector's and
; StartState's bits before its call, 16 after the decoder's ret (27 to the
; next column).
CHROMA_COLUMN	macro	at, flat_next, flat_end, next16, end16, next4, end4, next2, end2, tile_sp
	local	flat, four, two
rem	defl	at
	CHROMA_START_AT		; 2s: the start byte 2s + 128, less 128 (CHROMA_BIAS)
	if	at = 6		; the flat flag begins the next flag byte
	FLAG_AT			; flat
	jr	nz,flat
	sla	c
	else			; the flat flag is bit 0 of A
rem	defl	rem - 1
	rrca
	jr	c,flat
	rl	c		; 0: coded
	rlca
	endif
	ex	af,af'		; A' = the start byte, for the decoder
	FLAG_AT			; selector: 0 for 4 codes
after_selector	defl	rem
	jr	z,four
	FLAG_AT			; 1 for 16 codes, 0 for 2
	jr	z,two
	COLUMN16_BODY		; Z after the last column (NEXT_COLUMN)
tile_sp	equ	$ + 1
	ld	sp,0		; the tiles' SP, as save_sp left it
	exx
	jp	z,end16
	jp	next16
four:
rem	defl	after_selector
	FIELD_BITS_AT	2, 2	; the StartState's high bits x 4 (bits 7..4 and
				; 1..0 whatever: column_4code merges and
				; STATE_PAGES4 repeats)
	call	column_4code
	exx
	jp	z,end4
	jp	next4
two:
rem	defl	after_selector - 1
	if	after_selector = 0
rem	defl	7
	endif
	FIELD_AT	4, 4	; the StartState's high bits x 16
	call	column_2code
	exx
	jp	z,end2
	jp	next2
flat:
	if	at = 6
	scf
	rl	c
	else
	rl	c		; 1: flat
	rlca
	endif
	exx
	ld	(de),a
	ld	a,e
	add	a,PAIR_BYTES
	ld	e,a
	exx
	jp	z,flat_end
	if	at = 7
	jp	flat_next
	endif
	endm

; A column takes 7 flag bits when flat, 9 with 16 codes, 10 with 4 and 13
; with 2: from k bits left it ends with k - 7, k - 9, k - 10 or k - 13 left
; (mod 8).
chroma_at_0:	CHROMA_COLUMN	0, chroma_at_1, chroma_end_1, chroma_at_7, chroma_end_7, chroma_at_6, chroma_end_6, chroma_at_3, chroma_end_3, chroma16_sp_0
chroma_at_1:	CHROMA_COLUMN	1, chroma_at_2, chroma_end_2, chroma_at_0, chroma_end_0, chroma_at_7, chroma_end_7, chroma_at_4, chroma_end_4, chroma16_sp_1
chroma_at_2:	CHROMA_COLUMN	2, chroma_at_3, chroma_end_3, chroma_at_1, chroma_end_1, chroma_at_0, chroma_end_0, chroma_at_5, chroma_end_5, chroma16_sp_2
chroma_at_3:	CHROMA_COLUMN	3, chroma_at_4, chroma_end_4, chroma_at_2, chroma_end_2, chroma_at_1, chroma_end_1, chroma_at_6, chroma_end_6, chroma16_sp_3
chroma_at_4:	CHROMA_COLUMN	4, chroma_at_5, chroma_end_5, chroma_at_3, chroma_end_3, chroma_at_2, chroma_end_2, chroma_at_7, chroma_end_7, chroma16_sp_4
chroma_at_5:	CHROMA_COLUMN	5, chroma_at_6, chroma_end_6, chroma_at_4, chroma_end_4, chroma_at_3, chroma_end_3, chroma_at_0, chroma_end_0, chroma16_sp_5
chroma_at_6:	CHROMA_COLUMN	6, chroma_at_7, chroma_end_7, chroma_at_5, chroma_end_5, chroma_at_4, chroma_end_4, chroma_at_1, chroma_end_1, chroma16_sp_6
chroma_at_7:	CHROMA_COLUMN	7, chroma_at_0, chroma_end_0, chroma_at_6, chroma_end_6, chroma_at_5, chroma_end_5, chroma_at_2, chroma_end_2, chroma16_sp_7

; D' back to the flag byte shifted left with a 1 behind its last bit, from
; the form with k bits left at bits k - 1..0.  8 T for k = 0, 23 to 41 T
; otherwise.
CHROMA_END	macro	k
	if	k = 0
	ld	d,80h
	else
	ld	a,d
	if	k <= 3
	ROTATE	k
	and	(0FFh shl (8 - k)) and 0FFh
	else
	rept	8 - k
	add	a,a
	endm
	endif
	or	1 shl (7 - k)
	ld	d,a
	endif
	endm

; After the columns, the luma's header is read here too, where the place in
; the flag byte is known: its mode flag, then for absolute luma its start
; field, flat flag, selector and StartState's high bits.  A coded run is
; decoded from here (the 2-code one, rare, after CHROMA_END the usual way),
; A' = 2Y + 128 for it or a flat one; then CHROMA_END for the place it ended
; at and the columns' end for that kind of luma.  A flat flag, a selector
; bit 10 T and its jump 8 or 13; the start field's 13 to 61 and 19 T for the
; start byte (sample 0's operand and A'); 15 T more for a new flag byte.
LUMA_HEADER	macro	at
	local	differential, flat, four, two
rem	defl	at
	FLAG_AT			; luma mode: 1 for differential
after_mode	defl	rem
	jr	nz,differential
	FIELD_AT	5, 1	; 2Y
	or	80h		; the start byte
	LUMA_OPERAND	0
	ld	(luma_at),a
	ex	af,af'		; A' = the start byte, for the decoder or a flat run
	FLAG_AT			; flat
after_flat	defl	rem
	jr	nz,flat
	FLAG_AT			; selector: 0 for 4 codes
after_selector	defl	rem
	jr	z,four
	FLAG_AT			; 1 for 16 codes, 0 for 2
	jr	z,two
	call	run_16code
	exx
	CHROMA_END	rem
	jp	luma_coded_columns
four:
rem	defl	after_selector
	FIELD_AT	2, 2	; the StartState's high bits x 4
	call	run_4code_bits
	exx
	CHROMA_END	rem
	jp	luma_coded_columns
two:
rem	defl	after_selector - 1
	if	after_selector = 0
rem	defl	7
	endif
	CHROMA_END	rem
	jp	luma_2code_columns
flat:
	CHROMA_END	after_flat
	jp	luma_flat_columns
differential:
	CHROMA_END	after_mode
	jp	chroma_columns_differential
	endm

chroma_end_0:	LUMA_HEADER	0
chroma_end_1:	LUMA_HEADER	1
chroma_end_2:	LUMA_HEADER	2
chroma_end_3:	LUMA_HEADER	3
chroma_end_4:	LUMA_HEADER	4
chroma_end_5:	LUMA_HEADER	5
chroma_end_6:	LUMA_HEADER	6
chroma_end_7:	LUMA_HEADER	7
; Rows 1..7 of chroma column m's operands from its row 0.  Changes A.
; 112 T.
FILL_COLUMN	macro	column
	CHROMA_AT	column, 0
	ld	a,(chroma_at)
rw	defl	1
	rept	7
	CHROMA_AT	column, rw
	ld	(chroma_at),a
rw	defl	rw + 1
	endm
	endm

; Column m's rows 1..7 when its bit (3 - m) of C is 1, a flat column.  130 T
; for a flat column, 23 for a coded one.
FILL_IF_FLAT	macro	column
	local	coded
	bit	3 - (column),c
	jr	z,coded
	FILL_COLUMN	column
coded:
	endm

; C' = a bit per column, column 0 in bit 3, 1 for a flat one: all flat is a
; FLAT tile, sent from row 0 (on at flat_way); otherwise the flat columns'
; rows 1..7 are filled from their row 0 (on at luma_way).  37 T all flat, 37
; none flat; else 63 T and 130 a flat column, 23 a coded one.  One copy for
; each way of the luma (LUMA_HEADER read it); only differential luma asks
; for chroma_kind, so only its copy sets it (19 T more, and 22 more all
; flat).  After a coded luma run, where all flat is the rarest, none flat
; is asked first (none_first): 21 T none flat, 42 all flat.
CHROMA_COLUMNS_DONE	macro	luma_way, flat_way, set_kind, none_first
	local	all_flat
	if	set_kind
	xor	a
	ld	(chroma_kind),a	; ABSOLUTE
	endif
	ld	a,c
	if	none_first
	or	a
	jp	z,luma_way
	cp	0Fh
	jr	z,all_flat
	else
	cp	0Fh
	jr	z,all_flat
	or	a
	jp	z,luma_way
	endif
	exx
	ld	c,a
cm	defl	0
	rept	4
	FILL_IF_FLAT	cm
cm	defl	cm + 1
	endm
	exx
	jp	luma_way
all_flat:
	if	set_kind
	ld	a,FLAT
	ld	(chroma_kind),a
	endif
	jp	flat_way
	endm

chroma_columns_differential:
	CHROMA_COLUMNS_DONE	luma_differential, luma_differential, 1, 0
; After absolute chroma: a coded luma run decoded already, or a flat one
; (A' = 2Y + 128), or a 2-code one still to read.
luma_coded_columns:
	CHROMA_COLUMNS_DONE	coded_send, coded_flat_chroma, 0, 1
luma_flat_columns:
	CHROMA_COLUMNS_DONE	flat_send, flat_solid, 0, 0
luma_2code_columns:
	CHROMA_COLUMNS_DONE	two_send, two_flat_chroma, 0, 0
coded_send:
	exx
	jp	send_tile
coded_flat_chroma:
	exx
	jp	write_tile_flat_chroma
two_send:
	call	run_2code
	jp	send_tile
two_flat_chroma:
	call	run_2code
	jp	write_tile_flat_chroma
; One Y for the whole tile: C (main) = its Y bits.  31 T to the sender.
FLAT_LUMA	macro	sender
	ex	af,af'		; the start byte
	exx
	ld	l,a
	ld	h,LUTA / 256
	ld	c,(hl)
	jp	sender
	endm
flat_send:
	FLAT_LUMA	write_flat_tile
flat_solid:
	FLAT_LUMA	write_solid_tile

; A 16-code column after its flag bits (alternate set in; absolute or
; differential), the start byte in A': a code byte at a time (the
; value stays in A), H = the state's first page, whose entry for the byte
; is the high nibble's delta, the next page's the low nibble's and the third
; page's the next state's first page.  The code bytes are popped two at a
; time from the stream (SP is the caller's again at the ret, from the
; operand save_sp wrote).  373 T with the ret: 87 to sample 0, 65 a code
; byte and 11 a pop, 21 for the last one's high nibble and NEXT_COLUMN 26,
; 22 for SP and the ret.
column_16code:
	COLUMN16_BODY
column16_sp	equ	$ + 1
	ld	sp,0		; stack_save, as save_sp left it
	ret

; A 2-code column's code byte: codes 1..7 from bit 7 down, the StartState's
; low bit in bit 0.  A = the index of codes 1..3 in CHROMA2_D1..D3 (8s +
; the three codes, the first highest) but for the StartState's high bits
; (16 x, to be ORed in): codes 1..3 to bits 2..0, bit 0 to bit 3.  23 T.
FIRST_THREE	macro
	rlca
	rlca
	rlca
	and	0Fh
	endm

chroma_differential:
	ld	a,DIFFERENTIAL
	ld	(chroma_kind),a
	exx
	call	load_ref
	ld	de,CHROMA_OPERANDS
	exx
chroma_differential_loop:
	FIELD	7
	add	a,a		; 2t
	call	chroma_run
	call	chroma_add_reference	; Z after the last column
	exx
	jp	nz,chroma_differential_loop

; Absolute luma after its start field (A = 2Y + 128): a flat run (its Y
; bits in C, main set, to flat_sender) or a coded one (its start in
; sample 0's operand and in A' for the decoder, its samples into
; write_tile's operands, then coded_sender).  5 T to the flat flag, 42 T more
; to a flat run's sender, 19 to a coded run's call.
LUMA_ABSOLUTE	macro	flat_sender, coded_sender
	local	flat, flat_1, coded
	ld	c,a
	JP_FLAG_1	flat, flat_1
coded:
	LUMA_OPERAND	0
	ld	(luma_at),a
	ex	af,af'		; A' = the start byte, for the decoder
	call	read_run_coded
	jp	coded_sender
flat_1:
	FLAG_1_STUB	flat, coded
flat:				; one Y for the whole tile: no samples to store
	ld	a,c
	exx
	ld	l,a
	ld	h,LUTA / 256
	ld	c,(hl)
	jp	flat_sender
	endm

; After differential chroma, which may take 11,000 T, a look at the blank,
; then the luma's mode flag and start field bit by bit (46 T and the
; field's bits to luma_absolute).  Absolute chroma takes at most about
; 4,000, and the tile's own look covers its luma too (a 2-code run looks
; itself); its columns' code reads the luma's header itself (LUMA_HEADER).
luma:
	LOOK	look_luma
	JP_FLAG_1	luma_differential, luma_mode_1
luma_field:
	ld	a,2		; 2Y + 128 = 2 (64 + Y)
	BITS	5
	add	a,a
	jr	luma_absolute
luma_absolute:
	LUMA_ABSOLUTE	write_flat_tile, send_tile
luma_differential:
	ld	a,(chroma_kind)
	cp	DIFFERENTIAL	; then REF is read already
	jr	z,luma_differential_start
	exx
	call	load_ref
	exx
luma_differential_start:
	FIELD	6
	add	a,a		; 2u + 64
	add	a,64
	call	read_run
	call	poll_blank	; a 2-code run and the sums take 15,000 T
	call	add_luma_reference
	LOOK	look_differential
	jp	write_tile

; ---------------------------------------------------------------------------
; A chroma run after its start field, decoded straight into its column's operands
; (8 sample bytes, row 0 first).  In (alternate set): A = start byte, kept
; in A' for the decoder; DE (main) = the column.  Out (main set): DE = the
; next column.
chroma_run:
	ex	af,af'
	FLAG
	jp	c,chroma_flat
chroma_run_coded:		; after a flat flag of 0
	FLAG
	jp	nc,chroma_4code
	FLAG
	jp	c,column_16code
	FIELD	4		; 2-code
	add	a,a
	add	a,a
	add	a,a
	add	a,a
	ld	b,a
	ld	c,(hl)
	inc	hl
	ld	a,c
	FIRST_THREE
	or	b
	ld	b,a
	push	bc
	exx
	pop	bc		; B = chroma2's first index, C = code byte
	ld	l,b
	ex	af,af'		; the start byte
	jp	chroma2
chroma_4code:
	FIELD	2
	add	a,a
	add	a,a
	ld	b,a
	ld	c,(hl)
	inc	hl
	ld	a,(hl)
	inc	hl
	ld	(code2),a
	and	3
	or	b
	ld	b,a
	push	bc
	exx
	pop	bc
	ld	a,b
	STATE_PAGE4
	ld	a,(code2)
	ld	b,a
	ex	af,af'		; the start byte
	jp	chroma4
chroma_flat:
	ex	af,af'		; the start byte
	exx
	rept	7
	ld	(de),a
	inc	d
	endm
	ld	(de),a
	NEXT_COLUMN
	ret

; In: A = start byte, B = StartState in the table's form, C = first code
; byte (4-code).  Each chroma decoder ends with inc e, so Z says the tile's
; last column is done.

; Three 2-code samples by their deltas in CHROMA2_D1..D3 (H:L at the first's
; entry), written through DE; leaves H at CHROMA2_N3.  78 T.
CHROMA2_THREE	macro
	rept	3
	add	a,(hl)
	ld	(de),a
	inc	d
	inc	h
	endm
	endm

; A 2-code column three codes a table step: the start byte, codes 1..3 from
; L (FIRST_THREE's index with the StartState), codes 4..6 from CHROMA2_N3's
; 8 x the state after them OR bits 4..2 of C, code 7 (bit 1) as the first
; of three the same way.  In: A = start byte, L = the first index, C = the
; code byte; DE = the column.  333 T.
;
; A 2-code column after its flag bits (alternate set in): A = the
; StartState's high bits x 16, the start byte in A'; its code byte and
; chroma2's first index, running on into chroma2.  78 T.
column_2code:
	ld	b,a
	ld	a,(hl)		; the code byte
	inc	hl
	exx
	ld	c,a
	FIRST_THREE
	exx
	or	b
	exx
	ld	l,a
	ex	af,af'		; the start byte
chroma2:
	ld	h,CHROMA2_D1 / 256
	ld	(de),a
	inc	d
	CHROMA2_THREE
	ld	b,a
	ld	a,c
	rrca
	rrca
	and	7		; codes 4..6
	or	(hl)
	ld	l,a
	ld	h,CHROMA2_D1 / 256
	ld	a,b
	CHROMA2_THREE
	ld	b,a
	ld	a,c
	add	a,a
	and	4		; code 7
	or	(hl)
	ld	l,a
	ld	h,CHROMA2_D1 / 256
	ld	a,b
	add	a,(hl)
	ld	(de),a
	NEXT_COLUMN
	ret

; The samples of a 4-code code byte's first three codes from the state's
; pages (H:L at its entry in the first), written through DE down the
; sender's pages; leaves H at the third page; the last (`last`) ends in
; NEXT_COLUMN.
CHROMA4_BYTE	macro	last
	add	a,(hl)
	ld	(de),a
	inc	d
	inc	h
	add	a,(hl)
	ld	(de),a
	inc	d
	inc	h
	add	a,(hl)
	ld	(de),a
	if	last
	NEXT_COLUMN
	else
	inc	d
	endif
	endm

; 4-code, a code byte at a time as decode4_luma does (A = the value, H =
; the state's first page), C and B the two code bytes; the column written
; through DE.
; 240 T.
;
; A 4-code column after its flag bits (alternate set in): A = the
; StartState's high bits x 4, the start byte in A'; its two code bytes
; popped (SP back by its own ld sp,nn, whose operand save_sp writes), the
; StartState's page, running on into chroma4.  92 T.
column_4code:
	ld	sp,hl
	inc	hl
	inc	hl
	exx
	pop	bc		; C, B = the code bytes
column4_sp	equ	$ + 1
	ld	sp,0		; stack_save, as save_sp left it
	xor	b		; bits 1..0 from the last slot: the StartState's
	and	0FCh		; low bits
	xor	b
	STATE_PAGE4		; over bits 7..4 too
	ex	af,af'		; the start byte
chroma4:
	ld	(de),a
	inc	d
	ld	l,c
	CHROMA4_BYTE	0
	inc	h
	add	a,(hl)
	ld	(de),a
	inc	d
	inc	h
	ld	h,(hl)		; the next state's first page
	ld	l,b
	CHROMA4_BYTE	1	; its last slot is the StartState's
	ret

; A differential chroma column (main set, DE = the next column's row 0, as
; the decoders leave it, E = 0 after the last): each
; sample v becomes the absolute sample with the colour of v + 2 Cref after
; the clamp.  With t = v / 2 + Cref + 32 (Cref + 32 is the reference's 6-bit
; pattern with its top bit flipped) that is 2 clamp(t, 64, 127) - 64, less
; CHROMA_BIAS:
; REF_HIGH gives the high pixel's part of the pattern (its bits 5..3,
; flipped), CHROMA_CLAMP the sample for t.  Out: DE as in, Z after the last
; column.
; 1104 T: 96, 122 a row (117 the last), NEXT_COLUMN and the ret.
chroma_add_reference:
	ld	a,e
	sub	PAIR_BYTES
	ld	e,a		; the column's row 0
	sub	CHROMA_OPERANDS and 255
	add	a,7
	rrca
	rrca
	rrca
	and	0Fh		; 2m: (PAIR_BYTES m + 7) / 8
	add	a,REF and 255
	ld	ixl,a
	ld	ixh,REF / 256	; REF stays within its page
	ld	h,REF_HIGH / 256
row	defl	0
	rept	8
	ld	a,(ix + 8 * row)	; the low pixel: pattern bits 2..0
	and	7
	ld	l,(ix + 8 * row + 1)
	add	a,(hl)
	ld	l,a
	ld	a,(de)
	srl	a
	add	a,l		; t
	ld	l,a
	inc	h		; CHROMA_CLAMP
	ld	a,(hl)
	dec	h
	ld	(de),a
	if	row < 7
	inc	d
	endif
row	defl	row + 1
	endm
	NEXT_COLUMN
	ret

; Takes a run's code bytes and enters its decoder (alternate set in, A' =
; the start byte).
;   bytes   code bytes of the run; the read position moves past them
;   mask    the last slot within the last code byte (the StartState's low bits)
;   in_e    the decoder keeps the sample value in E, not A
CODES	macro	bytes, entry, page, mask, in_e
	push	hl
	ld	a,l
	add	a,bytes
	ld	l,a
	adc	a,h
	sub	l
	ld	h,a
	dec	hl
	ld	a,(hl)
	inc	hl
	and	mask
	ld	c,a
	ld	a,(run_state)
	add	a,c
	pop	ix
	exx
	ld	b,a		; the decoder's state
	ld	h,page / 256
	ex	af,af'		; the start byte
	if	in_e
	ld	e,a
	endif
	jp	entry
	endm

; ---------------------------------------------------------------------------
; A luma run after its start field.  In (alternate set): A = start byte,
; which stays in A' (AF' serves nothing else) for the decoder's entry.
; Out (main set): the samples in write_tile's operands (LUMA_AT).
read_run:
	LUMA_OPERAND	0
	ld	(luma_at),a
	ex	af,af'		; A' = the start byte, for the decoder
	FLAG
	jp	c,run_flat
read_run_coded:
	FLAG
	jp	nc,run_4code
	FLAG
	jp	c,run_16code
run_2code:
	FIELD	4		; 2-code: StartState high bits
	add	a,a
	ld	(run_state),a
	CODES	8, decode2_luma, T2D, 1, 0
; The 4-code and 16-code runs' code bytes (SP, popped by the decoder; the
; caller's SP is in stack_save) and StartState; C' and E' are kept for the
; absolute chroma's end, which comes after the luma's run there.
run_4code:
	FIELD	2
	add	a,a
	add	a,a
run_4code_bits:			; A = the StartState's high bits x 4
	ld	b,a
	ld	sp,hl
	ld	hl,15		; the last code byte, by SP: BC' stays
	add	hl,sp
	ld	a,(hl)		; the last slot: the StartState's low bits
	inc	hl
	and	3
	add	a,b
	exx
	STATE_PAGE4
	ex	af,af'		; the start byte
	jp	decode4_luma
run_16code:
	ld	sp,hl
	ld	hl,31		; the last code byte, by SP: BC' stays
	add	hl,sp
	ld	a,(hl)		; the last slot: the StartState
	inc	hl
	exx
	STATE_PAGE16
	ex	af,af'		; the start byte
	jp	decode16_luma

; 2158 T.
run_flat:
	exx
	ex	af,af'		; the start byte
	ld	sp,luma_operands
	ld	b,64
run_flat_fill:
	pop	hl
	ld	(hl),a
	djnz	run_flat_fill
luma_sp_flat	equ	$ + 1
	ld	sp,0		; stack_save (save_sp)
	ret

; ---------------------------------------------------------------------------
; Luma run decoders, unrolled over the 63 coded samples of a run.  Sample k
; goes to the operand of its place in write_tile (LUMA_AT), so the
; serpentine order is undone for free.  In: 2-code: H = delta page (next
; page = H + 1), A = the start byte, B = StartState in the table's form, IX =
; code bytes; 4-code and 16-code: A = the start byte, H = the StartState's
; (first) page, SP = code bytes (the caller's SP in stack_save, where save_sp
; put it).

; 2-code (rare in luma, so a loop): the samples in stream order into S, the
; odd rows turned round, then each to its operand.  The ninth sample of the
; last code byte lands in S + 64, outside the tile.
; 8668 T, a look at the blank (poll_blank) included.
decode2_luma:
	ld	de,S + 1
decode2_byte:
	ld	c,(ix + 0)
	inc	ix
	rept	8
	ld	l,b
	sla	c
	rl	l
	add	a,(hl)
	inc	h
	ld	b,(hl)
	dec	h
	ld	(de),a
	inc	e
	endm
	ld	l,a
	ld	a,e
	cp	(S + 65) and 255
	ld	a,l
	jr	nz,decode2_byte
	ld	hl,S + 8
	ld	de,S + 15
	ld	b,4
decode2_row:
	rept	4
	ld	a,(de)
	ld	c,(hl)
	ld	(hl),a
	ld	a,c
	ld	(de),a
	inc	l
	dec	e
	endm
	ld	a,l
	add	a,12
	ld	l,a
	ld	a,e
	add	a,20
	ld	e,a
	djnz	decode2_row
	call	poll_blank
	ld	sp,luma_operands + 2	; then samples 1..63 to their operands
	ld	hl,S + 1
	ld	b,63
decode2_scatter:
	pop	de
	ld	a,(hl)
	ld	(de),a
	inc	l
	djnz	decode2_scatter
luma_sp_2code	equ	$ + 1
	ld	sp,0		; stack_save (save_sp)
	ret

; 4-code, a code byte at a time (A = the value, H = the state's first page):
; its four samples from the state's first four pages, then the fifth gives
; the next state's first page.  121 T a code byte and 11 a pop.
; 2006 T.
decode4_luma:
byte	defl	0
	rept	16
	if	(byte and 1) = 0
	pop	bc
	ld	l,c
	else
	ld	l,b
	endif
	add	a,(hl)
	LUMA_AT	4 * byte + 1
	ld	(luma_at),a
	inc	h
	add	a,(hl)
	LUMA_AT	4 * byte + 2
	ld	(luma_at),a
	inc	h
	add	a,(hl)
	LUMA_AT	4 * byte + 3
	ld	(luma_at),a
	if	byte < 15
	inc	h
	add	a,(hl)
	LUMA_AT	4 * byte + 4
	ld	(luma_at),a
	inc	h
	ld	h,(hl)
	endif
byte	defl	byte + 1
	endm
luma_sp_4code	equ	$ + 1
	ld	sp,0		; stack_save (save_sp)
	ret

; 16-code, a code byte at a time as in column_16code (A = the value, H =
; the state's first page): 67 T a code byte and 11 a pop.
; 2302 T.
decode16_luma:
slot	defl	0
	rept	31
	if	(slot and 2) = 0
	pop	bc
	ld	l,c
	else
	ld	l,b
	endif
	add	a,(hl)
	LUMA_AT	slot + 1
	ld	(luma_at),a
	inc	h		; the low nibble's delta
	add	a,(hl)
	LUMA_AT	slot + 2
	ld	(luma_at),a
	inc	h
	ld	h,(hl)		; the next state's first page
slot	defl	slot + 2
	endm
	ld	l,b		; the last code byte: code 62, then the StartState
	add	a,(hl)
	LUMA_AT	63
	ld	(luma_at),a
luma_sp_16code	equ	$ + 1
	ld	sp,0		; stack_save (save_sp)
	ret

; ---------------------------------------------------------------------------
; Differential luma: each sample s becomes (s + 2 Yref) / 2, the carry of
; the sum rotated in, so nothing overflows and nothing branches: s / 2 + Yref
; (2 Yref is even), 0 to 158, which LUTD turns into clamp(s / 2 + Yref - 64,
; 0, 31), the differential Y (LUTD[w] = LUTA[min(2w, 255)]: LUTA gives the
; same for 2v and 2v + 1, so s's fraction bit may go).  REF_Y2 gives 2 Yref
; of a reference pixel.  The samples' operands by place from luma_operands,
; eight a round.  3967 T: 58 a sample.
add_luma_reference:
	ld	sp,luma_operands
	ld	de,REF
	ld	b,REF_Y2 / 256
add_luma_reference_loop:
	rept	8
	pop	hl		; the sample's operand
	ld	a,(de)
	ld	c,a
	ld	a,(bc)		; 2 Yref
	add	a,(hl)
	rra
	ld	(hl),a
	inc	e
	endm
	ld	a,e
	cp	(REF + 64) and 255	; REF stays within its page
	jr	nz,add_luma_reference_loop
luma_sp_reference	equ	$ + 1
	ld	sp,0		; stack_save (save_sp)
	ret

; ---------------------------------------------------------------------------
; VRAM.  Tile row r starts at (ty8 + r) * 256 + E' (the tile column * 8,
; which the flag reader keeps) within the 16 KB bank that R#14 selects.

; Reads the tile's 64 pixels into REF from the page ref_bank names.
; 2000 T.
load_ref:
	ld	a,(ref_r14)
	call	set_r14
	ld	hl,REF
	ld	a,(ty8)
	and	3Fh
	ld	d,a
	exx
	ld	a,e		; the tile's column (E', the flag reader's)
	exx
	ld	e,a
	ld	c,VDP_DATA
load_ref_row:
	ld	a,e
	out	(VDP_CTRL),a
	ld	a,d
	out	(VDP_CTRL),a	; read address: the VDP fetches the first byte
	inc	d
	nop			; keeps the first INI 15 T-states behind that fetch
	rept	8
	ini
	endm
	ld	a,l
	cp	(REF + 64) and 255
	jr	nz,load_ref_row
; R#14 back to the drawn page, which also undoes the carry of the
; read-ahead after a row that ends a 16 KB bank (column 31 of every eighth
; tile row): the tile's writes give only bits 13..0 (70 T; 77 T for the
; reference page's before the reads).
	ld	a,(draw_r14)
	jp	set_r14

; Write address of the tile's row: column from E', row from B' (which moves
; on), sent through C' = the VDP's control port, all in the alternate set,
; where the flag reader leaves them alone.
WRITE_ROW	macro
	exx
	out	(c),e
	out	(c),b
	inc	b
	exx
	endm

; B' = the write address's high byte of row 0, C' = the control port.
ROW_ADDRESS	macro
	ld	a,(write_high)
	exx
	ld	b,a
	ld	c,VDP_CTRL
	exx
	endm

; The tile senders are jumped to from the main set and go on with the next
; tile in the alternate set.

; Sends the tile: pixel 2m + i of row r = the Y bits of its luma sample OR
; the chroma bits (CAL for i = 0, CAH for i = 1) of its chroma sample.  The
; decoders leave each sample in the operand of its own instruction in the
; sender (LUMA_OPERAND, CHROMA_AT): pair m's chroma sample in its ld e,n
; (CAL read through DE, CAH through BC after ld c,e), its luma samples in
; its two ld l,n, so that nothing is read back: 87 T a pair of pixels, and
; a jump from each row's page to the next.  H = the page the luma operands
; go through: LUTA for absolute luma (send_tile), LUTD for differential luma
; (write_tile), whose operands add_luma_reference has halved.
; 3331 T from write_tile to the jump to next_tile (3803 over flat chroma),
; 3298 from send_tile.
write_tile:
	ld	h,LUTD / 256
	ld	a,(chroma_kind)
	cp	FLAT
	jp	nz,send_tile_h
	jr	fill_flat_chroma
; Sends a tile of coded luma over flat absolute chroma: rows 1..7 of each
; column stored from its row 0, then sent as any other.
; 3757 T to the jump to next_tile.
write_tile_flat_chroma:
	ld	h,LUTA / 256
fill_flat_chroma:
cl	defl	0
	rept	4
	FILL_COLUMN	cl
cl	defl	cl + 1
	endm
	jp	send_tile_h

; The sender as init_tables copies it into page 2: its head (send_tile,
; send_tile_h) just before row 0, then a row in each of eight pages from
; SENDER_AT on, each jumping to the next row's page; the last one ends in
; sender_end's exx and jump instead.
sender_head:			; send_tile
	ld	h,LUTA / 256
	ROW_ADDRESS		; send_tile_h
	ld	d,CAL / 256
	ld	b,CAH / 256
sender_head_end:
sender_row:
	WRITE_ROW
cl	defl	0
	rept	4
	CHROMA_AT	cl, 0
	if	$ + 1 - sender_row - (chroma_at - write_tile_rows)
	.error	the chroma operands are not where CHROMA_AT puts them
	endif
	ld	e,0		; the pair's chroma sample
	ld	c,e
	LUMA_OPERAND	2 * cl
	if	$ + 1 - sender_row - (luma_at - write_tile_rows)
	.error	the luma operands are not where LUMA_OPERAND puts them
	endif
	ld	l,0		; the luma sample of pixel 2m
	ld	a,(de)
	or	(hl)
	out	(VDP_DATA),a
	ld	l,0		; that of pixel 2m + 1
	ld	a,(bc)
	or	(hl)
	out	(VDP_DATA),a
cl	defl	cl + 1
	endm
	jp	0		; to the next row's page
sender_row_end:
	if	sender_row_end - sender_row - 2 - (256 - SENDER_AT)
	.error	a row's jump must end in the next page's first two bytes
	endif
	if	(CHROMA_OPERANDS + 4 * PAIR_BYTES) and 255
	.error	the last column's chroma operand must lie PAIR_BYTES before the page's end
	endif
sender_end:			; after the last row
	exx
	jp	next_tile

send_tile	equ	write_tile_rows - (sender_head_end - sender_head)
send_tile_h	equ	send_tile + 2

; Sends a tile whose luma run is flat: each byte = C OR its chroma bits.
; 3346 T to the jump to next_tile.
write_flat_tile:
	exx
	ld	a,e		; the tile's column
	exx
	ld	l,a
	ld	a,(write_high)
	ld	b,a
	ld	ix,CHROMA_OPERANDS
	ld	d,CAL / 256
write_flat_row:
	ld	a,l
	out	(VDP_CTRL),a
	ld	a,b
	out	(VDP_CTRL),a
	inc	b
cl	defl	0
	rept	4
	ld	e,(ix + PAIR_BYTES * cl)
	ld	a,(de)
	or	c
	out	(VDP_DATA),a
	inc	d
	ld	a,(de)
	or	c
	out	(VDP_DATA),a
	dec	d
cl	defl	cl + 1
	endm
	inc	ixh		; the next row's page
	ld	a,b
	and	7
	jr	nz,write_flat_row
	exx
	jp	next_tile

; The pixels 2m and 2m + 1 of a tile of flat luma (Y bits in C) over flat
; chroma column m (its row 0) into first and second.  Changes A, H and L.
; 68 T.
SOLID_PAIR	macro	column, first, second
	CHROMA_AT	column, 0
	ld	a,(chroma_at)
	ld	l,a
	ld	h,CAL / 256
	ld	a,(hl)
	or	c
	ld	first,a
	inc	h		; CAH
	ld	a,(hl)
	or	c
	ld	second,a
	endm

; One row of a solid tile: its address, then the eight bytes by OUT (C),r,
; 15 T apart (main set in and out).  171 T.
SOLID_ROW	macro
	ld	a,l
	out	(VDP_CTRL),a
	exx
	ld	a,l
	out	(VDP_CTRL),a
	inc	l
	out	(c),b
	out	(c),d
	out	(c),e
	out	(c),h
	exx
	out	(c),b
	out	(c),d
	out	(c),e
	out	(c),h
	endm

; Sends a tile of flat luma over flat absolute chroma (Y bits in C): every
; row is the same eight bytes.  When the VDP is idle (S#2 CE), row 0 is sent
; a byte as it is made, and the VDP's command engine copies rows 0..6 onto
; rows 1..7 (HMMM, top row first, so row 0 spreads down the tile) while
; decoding goes on.  When it is busy (mostly with a copy of the next tile
; row), the eight bytes are held in B, D, E and H of both register sets (the
; flag reader's HL' and DE' on the stack meanwhile) and every row sent by
; OUT (C),r, 15 T apart: 171 T a row.
; 822 T to the jump to next_tile with the copy (390 to start it; 717 and
; 285 after a solid tile's copy in the same row), 1806 by
; the CPU (29 for the look at CE).
write_solid_tile:
	in	a,(VDP_CTRL)	; S#2
	rrca			; CE
	jp	c,solid_by_cpu
	exx
	ld	a,e		; the tile's column
	exx
	ld	e,a
	out	(VDP_CTRL),a
	ld	a,(write_high)
	out	(VDP_CTRL),a
	ld	h,CAL / 256
cl	defl	0
	rept	4
	CHROMA_AT	cl, 0
	ld	a,(chroma_at)
	ld	l,a
	ld	a,(hl)
	or	c
	out	(VDP_DATA),a
	inc	h		; CAH
	ld	a,(hl)
	or	c
	out	(VDP_DATA),a
	if	cl < 3
	dec	h
	endif
cl	defl	cl + 1
	endm
; R#32..R#46 by OUT (C),r through R#17: SX = DX = the tile's column, SY =
; its row 0, DY = row 1 (the drawn page's Y), NX = 8, NY = 7, HMMM.  After
; a solid tile's copy in the same tile row, with no other command since
; (start_command and decode_frame set solid_row to none), only SX, SY, DX,
; DY and NY are written again, each on its own (a command may leave SY,
; DY and NY changed), then CMD: 285 T to start it instead of 390.
solid_copy:
	ld	a,(ty8)
solid_row	equ	$ + 1
	cp	0FFh		; the row of the last solid tile's copy
	jr	z,solid_again
	ld	(solid_row),a
	ld	d,a
	ld	a,32
	out	(VDP_CTRL),a
	ld	a,R17
	out	(VDP_CTRL),a
	ld	c,VDP_INDIRECT
	ld	b,0
	ld	a,d
	inc	a
	ld	l,a
	ld	a,(cmd_dy + 1)	; the drawn page's Y high byte
	ld	h,a
	out	(c),e		; SX
	out	(c),b
	out	(c),d		; SY
	out	(c),h
	out	(c),e		; DX
	out	(c),b
	out	(c),l		; DY
	out	(c),h
	ld	a,8
	out	(c),a		; NX
	out	(c),b
	ld	a,7
	out	(c),a		; NY
	out	(c),b
	out	(c),b		; CLR
	out	(c),b		; ARG
	ld	a,HMMM
	out	(c),a		; CMD: the VDP starts
	exx
	jp	next_tile
; A = ty8, E = the tile's column.
solid_again:
	ld	d,a
	ld	a,e
	SET_REGISTER	32	; SX
	ld	a,d
	SET_REGISTER	34	; SY
	ld	a,e
	SET_REGISTER	36	; DX
	ld	a,d
	inc	a
	SET_REGISTER	38	; DY
	ld	a,7
	SET_REGISTER	42	; NY
	ld	a,HMMM
	SET_REGISTER	46	; CMD: the VDP starts
	exx
	jp	next_tile
solid_by_cpu:
	ld	a,c
	exx
	push	hl
	push	de
	ld	c,a
	ld	a,e		; the tile's column, kept in A' (the luma's start
	ex	af,af'		; byte is read already)
	SOLID_PAIR	0, b, d
	SOLID_PAIR	1, e, h
	ld	c,VDP_DATA
	ld	a,(write_high)
	ld	l,a		; L' = the row's address high byte
	exx
	SOLID_PAIR	2, b, d
	SOLID_PAIR	3, e, h
	ex	af,af'
	ld	l,a		; L = its low byte
	ld	c,VDP_DATA
	rept	8
	SOLID_ROW
	endm
	exx
	pop	de
	pop	hl
	jp	next_tile


; ---------------------------------------------------------------------------
; Builds the 16-code quantizer's pages in RAM at 0000h..2FFFh, once before
; the first frame: per state s, at page 3s, the high nibble's delta for every
; code byte, on the page after it the low nibble's (by its index 16 s' + the
; low nibble, s' the state after the high nibble) and on the third page the
; first page of the state after both; then the 4-code pages and the other
; tables.  About 1.5 million T; changes AF, BC, DE and HL.
init_tables:
	ld	c,0		; the state
	ld	d,c		; its first page
init_state:
	ld	e,0		; the code byte
init_code_byte:
	ld	a,e
	and	0F0h
	rrca
	rrca
	rrca
	rrca
	ld	b,a		; the high nibble c
	ld	a,c
	add	a,a
	add	a,a
	add	a,a
	add	a,a
	or	b
	ld	l,a		; 16 s + c
	ld	h,T16BD / 256
	ld	a,(hl)
	ld	(de),a
	ld	h,T16BN / 256
	ld	a,(hl)		; s'
	call	put_low_index
	inc	d
	ld	a,(de)
	ld	l,a		; the low nibble's index
	ld	h,T16BD / 256
	ld	a,(hl)
	ld	(de),a
	inc	d
	ld	h,T16BP / 256
	ld	a,(hl)
	ld	(de),a
	dec	d
	dec	d
	inc	e
	jr	nz,init_code_byte
	inc	d
	inc	d
	inc	d
	inc	c
	ld	a,c
	cp	16
	jr	nz,init_state
	ld	hl,P4LN		; P4LP[i] = the first page of state P4LN[i], before
			; the 4-code pages cover P4LN (P4LD1, P4LD2 and P4LP
			; lie before the pages they cover)
	ld	d,P4LP / 256
	ld	b,state_pages4 / 256
init4_next_pages:
	ld	e,l
	ld	a,(hl)
	add	a,state_pages4 and 255
	ld	c,a
	ld	a,(bc)
	ld	(de),a
	inc	l
	jr	nz,init4_next_pages
; The 4-code quantizer's, from its table at T2D + 64 (deltas) and T2N + 64
; (next states), index 4s + c, for the high nibble's two codes, then from
; P4LD1, P4LD2 and P4LP for the low nibble's, by its index 16 s'' + n.
	ld	c,0		; the state
init4_state:
	ld	a,c
	add	a,state_pages4 and 255
	ld	l,a
	ld	h,state_pages4 / 256
	ld	d,(hl)		; its first page
	ld	e,0		; the code byte
init4_code_byte:
	ld	a,e
	rlca
	rlca
	and	3		; the first code
	ld	b,a
	ld	a,c
	add	a,a
	add	a,a
	or	b
	add	a,64
	ld	l,a
	ld	h,T2D / 256
	ld	a,(hl)
	ld	(de),a
	inc	h
	ld	a,(hl)		; the state after it
	add	a,a
	add	a,a
	ld	b,a
	ld	a,e
	rrca
	rrca
	rrca
	rrca
	and	3		; the second code
	or	b
	add	a,64
	ld	l,a
	ld	b,(hl)		; the state after both
	dec	h
	ld	a,(hl)
	inc	d
	ld	(de),a
	ld	a,b
	call	put_low_index
	inc	d
	ld	a,(de)
	ld	l,a		; the low nibble's index
	ld	h,P4LD1 / 256
	rept	3		; P4LD1, P4LD2, P4LP onto the third to fifth pages
	ld	a,(hl)
	ld	(de),a
	inc	h
	inc	d
	endm
	ld	a,d
	sub	5
	ld	d,a
	inc	e
	jr	nz,init4_code_byte
	inc	c
	ld	a,c
	cp	16
	jr	nz,init4_state
; REF_HIGH: a reference's high pixel's part of the chroma pattern, bits
; 5..3 with the top one flipped; CHROMA_CLAMP: 2 clamp(t, 64, 127) - 64,
; less CHROMA_BIAS as every absolute chroma sample is kept.
	ld	hl,REF_HIGH
init_ref_high:
	ld	a,l
	and	7
	add	a,a
	add	a,a
	add	a,a
	xor	32
	ld	(hl),a
	inc	h
	ld	a,l
	cp	64
	jr	nc,init_clamp_low
	ld	a,64
init_clamp_low:
	cp	128
	jr	c,init_clamp_high
	ld	a,127
init_clamp_high:
	add	a,a
	sub	64 + CHROMA_BIAS
	ld	(hl),a
	dec	h
	inc	l
	jr	nz,init_ref_high
; CHROMA_PLACES and CHROMA_BYTES by the flag byte's form D' (the bits left,
; then a 1): the entry for its k bits left and D' rotated left by k.
	ld	hl,CHROMA_PLACES + 1
init_flag_form:
	ld	b,7
	ld	a,l
init_flag_zeros:
	rrca
	jr	c,init_flag_bits
	dec	b
	jr	init_flag_zeros
init_flag_bits:
	ld	a,b
	add	a,a
	add	a,b
	add	a,chroma_entries and 255
	ld	(hl),a
	inc	h
	ld	a,l
	inc	b
	jr	init_flag_rotated
init_flag_rotate:
	rlca
init_flag_rotated:
	djnz	init_flag_rotate
	ld	(hl),a
	dec	h
	inc	l
	jr	nz,init_flag_form
; LUTD: the Y bits of a differential luma operand w = s / 2 + Yref,
; LUTA[min(2w, 255)]; REF_Y2: 2 Yref of a reference pixel.
	ld	hl,LUTD
	ld	d,LUTA / 256
init_lutd:
	ld	a,l
	add	a,a
	jr	nc,init_lutd_sum
	ld	a,0FFh
init_lutd_sum:
	ld	e,a
	ld	a,(de)
	ld	(hl),a
	inc	h		; REF_Y2
	ld	a,l
	rrca
	rrca
	and	3Eh
	ld	(hl),a
	dec	h
	inc	l
	jr	nz,init_lutd
; luma_operands: the address of each pixel's luma operand in write_tile_rows
; by place, two a pair of pixels, four pairs a row, a row a page
; (LUMA_OPERAND, which the checks below hold this to).
	ld	ix,luma_operands
	ld	hl,write_tile_rows + WRITE_ROW_BYTES + 4
	ld	c,8
init_operands_row:
	ld	b,4
init_operands_pair:
	ld	(ix + 0),l
	ld	(ix + 1),h
	ld	de,6
	add	hl,de
	ld	(ix + 2),l
	ld	(ix + 3),h
	ld	de,PAIR_BYTES - 6
	add	hl,de
	ld	de,4
	add	ix,de
	djnz	init_operands_pair
	ld	de,256 - 4 * PAIR_BYTES
	add	hl,de
	dec	c
	jr	nz,init_operands_row
; STATE_PAGES4: state_pages4 over a page, 16 times; STATE16_PAGES: by a
; 16-code run's last code byte, the first page of its StartState (3 x the
; low nibble).
	ld	hl,state_pages4
	ld	de,STATE_PAGES4
	ld	bc,16
	ldir
	ld	hl,STATE_PAGES4	; repeated over the page, so that an index's
	ld	bc,256 - 16	; bits 7..4 need no mask
	ldir
	ld	hl,STATE16_PAGES
init_state16:
	ld	a,l
	and	0Fh
	ld	b,a
	add	a,a
	add	a,b
	ld	(hl),a
	inc	l
	jr	nz,init_state16
; The sender: its head, then its row in each of the eight pages, each
; jumping to the next page's row, the last ending in sender_end.
	ld	hl,sender_head
	ld	de,send_tile
	ld	bc,sender_head_end - sender_head
	ldir
init_sender_row:
	ld	hl,sender_row
	ld	bc,sender_row_end - sender_row - 2
	ldir			; up to the jump's address, the next page's first bytes
	ld	a,SENDER_AT
	ld	(de),a
	inc	e
	ld	a,d
	ld	(de),a
	ld	e,SENDER_AT
	cp	SENDER / 256 + 7
	jr	nz,init_sender_row
	ld	hl,sender_row
	ld	bc,sender_row_end - sender_row - 3
	ldir
	ld	hl,sender_end
	ld	bc,4
	ldir
; CHROMA2_D1..D3 and CHROMA2_N3 by 8s + three 2-code codes (the first
; highest): each code's delta in turn, then 8 x the state after them.
	ld	de,CHROMA2_D1
init_chroma2_entry:
	push	de
	ld	a,e
	rrca
	rrca
	and	3Eh
	ld	c,a		; 2s
	ld	a,e
	rrca
	rrca
	rrca
	ld	b,a		; the codes from bit 7 down
init_chroma2_code:
	sla	b
	ld	a,c
	adc	a,0
	ld	l,a
	ld	h,T2D / 256
	ld	a,(hl)
	ld	(de),a		; the delta
	inc	h
	ld	a,(hl)		; T2N: the state after it
	add	a,a
	ld	c,a
	inc	d
	ld	a,d
	cp	CHROMA2_N3 / 256
	jr	nz,init_chroma2_code
	ld	a,c
	add	a,a
	add	a,a
	ld	(de),a
	pop	de
	inc	e
	jr	nz,init_chroma2_entry
	ret
	LUMA_OPERAND	0
first_operand	defl	luma_at
	if	first_operand - (write_tile_rows + WRITE_ROW_BYTES + 4)
	.error	luma_operands' first entry is not LUMA_OPERAND's
	endif
	LUMA_OPERAND	1
	if	luma_at - (first_operand + 6)
	.error	luma_operands' pixels of a pair are not LUMA_OPERAND's
	endif
	LUMA_OPERAND	2
	if	luma_at - (first_operand + PAIR_BYTES)
	.error	luma_operands' pairs are not LUMA_OPERAND's
	endif
	LUMA_OPERAND	8
	if	luma_at - (first_operand + 256)
	.error	luma_operands' rows are not LUMA_OPERAND's
	endif

; At (D + 1, E): 16 A + the low nibble of code byte E, the index that
; nibble takes in the tables shared by all states.  Changes A and B.
put_low_index:
	add	a,a
	add	a,a
	add	a,a
	add	a,a
	ld	b,a
	ld	a,e
	and	0Fh
	or	b
	inc	d
	ld	(de),a
	dec	d
	ret

; The first page of each 4-code state's five: three from 3000h on (after
; the 16-code pages), one behind the other tables, one at BB00h, one at
; F100h, ten in page 2 from 8000h (within one page).
	if	($ and 255) > 240
	ds	256 - ($ and 255)
	endif
state_pages4:
	db	30h, 35h, 3Ah
	db	P4_HIGH / 256, 0BBh
	db	0F1h
page	defl	P4_PAGE2 / 256
	rept	10
	db	page
page	defl	page + 5
	endm
	if	(state_pages4 and 255) > 240
	.error	state_pages4 must stay within its page
	endif

code_end:

; ---------------------------------------------------------------------------
; Page-aligned tables.
	ds	(256 - ($ and 255)) and 255
	include	"kvqplay_tables.inc"

; The 2-code quantizer uses only the lower quarters of its pages; the work
; area lives in the upper halves.
S		equ	T2D + 128	; a 2-code luma run's samples in the tile's row order
REF		equ	T2N + 128
ty8		equ	T2N + 193	; tile row * 8: address bits 15..8
chroma_kind	equ	T2N + 196	; ABSOLUTE, FLAT or DIFFERENTIAL
run_state	equ	T2N + 199
code2		equ	T2N + 200	; second code byte of a 4-code chroma run
write_high	equ	T2N + 201	; write address high byte of the tile row's row 0
stack_save	equ	T2N + 202	; 2 bytes
ref_r14		equ	T2N + 204	; R#14 of the tile row in the reference page
draw_r14	equ	T2N + 205	; R#14 of the tile row in the drawn page
spans		equ	T2N + 208	; 24 x (first, last tile column * 8) or FFh: the
				; tiles changed in the last frame, by tile row
player_end	equ	$
CHROMA_PLACES	equ	0F600h		; built by init_tables, in RAM the tables leave free
CHROMA_BYTES	equ	CHROMA_PLACES + 256
REF_HIGH	equ	0ED00h		; built by init_tables between the loader and its stack
CHROMA_CLAMP	equ	REF_HIGH + 256
luma_operands	equ	0F080h		; built by init_tables (64 addresses), in the
				; loader's page above its marks
STATE16_PAGES	equ	3F00h		; built by init_tables: a 16-code state's page
STATE_PAGES4	equ	0E700h		; and a 4-code state's (16 bytes, 16 times), below the loader
LUTD		equ	0F800h		; built by init_tables: differential luma's
REF_Y2		equ	0F900h		; LUTA and a reference pixel's 2 Yref
CHROMA2_D1	equ	0FA00h		; built by init_tables in the RAM the BIOS left:
CHROMA2_D2	equ	CHROMA2_D1 + 256	; the 2-code chroma's deltas by 8s + three
CHROMA2_D3	equ	CHROMA2_D2 + 256	; codes,
CHROMA2_N3	equ	CHROMA2_D3 + 256	; 8 x the state after them
P4_HIGH		equ	T16BD		; the pages of 4-code state 3, over the tables
				; only init_tables reads, once it has read them
P4_PAGE2	equ	8000h		; the pages of 4-code states 6..15 (50 pages)
	if	(spans and 255) + 48 > 256
	.error	spans must stay within its page
	endif

	if	P4_HIGH + 5 * 256 > STATE_PAGES4
	.error	the player does not fit below STATE_PAGES4
	endif
