; kvqboot: the start of the ROM demo (pasmo syntax), bank 0 of an ASCII16
; MegaROM at 4000h.  The BIOS finds the "AB" header and calls boot with the
; ROM in page 1 and RAM in page 3.  boot finds the RAM's slot, selects its
; sub-slot in every page, copies the loader to E000h and the player to C000h
; and jumps to the loader; it never returns.  kvqrom fills in the frame count
; and the blanks per frame, and puts the frames behind this block.

LOADER		equ	0E000h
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
; Patched by kvqrom.
frames:		dw	0		; 4010h
vblanks:	db	1		; 4012h: blanks per frame
first_bank:	db	0		; 4013h: where the frames begin
first_offset:	dw	frames_start - 4000h	; 4014h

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
	ld	hl,(frames)
	ld	(LOADER + 2),hl
	ld	a,(vblanks)
	ld	(LOADER + 4),a
	ld	a,(first_bank)
	ld	(LOADER + 5),a
	ld	hl,(first_offset)
	ld	(LOADER + 6),hl
	ld	a,(RG9SAV)
	and	2
	ld	(LOADER + 8),a
	jp	LOADER + 9

loader_blob:
	incbin	"kvqload.bin"
loader_end:
player_blob:
	incbin	"kvqplay.bin"
player_end:
frames_start:
