; kvqboot: the start of the ROM demo (pasmo syntax), bank 0 of an ASCII16
; MegaROM at 4000h.  The BIOS finds the "AB" header and calls boot with the
; ROM in page 1 and RAM in page 3.  boot finds the RAM's slot, selects its
; sub-slot in every page, copies the loader to E800h and the player to C000h
; and jumps to the loader; it never returns.  kvqrom fills in the frame count,
; whether to loop and the schedule, and puts the frames behind this block.
; Assembled with each loader: LOOP_RECORD 1 takes in the one for kvqrom
; --loop (kvqload.asm).

LOADER		equ	0E800h
PLAYER		equ	0C000h
PSL		equ	0A8h
SUBSLOT		equ	0FFFFh		; sub-slot register of page 3's slot (reads inverted)
EXPTBL		equ	0FCC1h		; BIOS: bit 7 set for each expanded primary slot
RG9SAV		equ	0FFE8h		; BIOS: its copy of VDP R#9

	org	4000h

	db	"AB"
	dw	boot
	dw	0, 0, 0
	ds	6
; Patched by kvqrom (see rom_image.h).
params:
frames:		dw	0		; 4010h
flags:		db	0		; 4012h: 1 = loop
first_bank:	db	0		; 4013h: where the frames begin
first_offset:	dw	frames_start - 4000h	; 4014h
schedule:	ds	16		; 4016h: for 50 Hz, then 60 Hz (see kvqload)
params_end:

boot:
	di
	ld	hl,loader_blob
	ld	de,LOADER
	ld	bc,loader_end - loader_blob
	ldir
	ld	hl,player_blob
	ld	de,PLAYER
	ld	bc,player_end - player_blob
	ldir
	in	a,(PSL)
	ld	b,a
	rrca
	rrca
	and	3
	ld	(LOADER + 1),a		; the ROM's primary slot (page 1's now)
	ld	a,b
	rlca
	rlca
	and	3
	ld	(LOADER),a		; the RAM's (page 3's)
	ld	e,a
	ld	d,0
	ld	hl,EXPTBL
	add	hl,de
	bit	7,(hl)
	jr	z,boot_parameters
	ld	a,(SUBSLOT)		; page 3's sub-slot for every page
	cpl
	and	0C0h
	ld	b,a
	rrca
	rrca
	or	b
	ld	b,a
	rrca
	rrca
	rrca
	rrca
	or	b
	ld	(SUBSLOT),a
boot_parameters:
	ld	a,(RG9SAV)
	and	2
	ld	(LOADER + 2),a		; 50 or 60 Hz
	ld	hl,params
	ld	de,LOADER + 3
	ld	bc,params_end - params
	ldir
	jp	LOADER + 3 + params_end - params

loader_blob:
	if	LOOP_RECORD
	incbin	"kvqload_loop.bin"	; with the loop record's restart
	else
	incbin	"kvqload.bin"
	endif
loader_end:
player_blob:
	incbin	"kvqplay.bin"
player_end:
frames_start:
