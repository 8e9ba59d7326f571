; kvqload: the RAM part of the ROM demo (pasmo syntax), copied to E000h by
; kvqboot.  It sets up SCREEN 12 through the VDP registers, then for every
; frame copies the ZRT stream from the ROM's 16 KB banks (ASCII16 mapper)
; to 0100h, calls the player and waits for N vertical blanks.  The BIOS is
; switched out (RAM in every page but the one that shows a ROM bank), so
; interrupts stay off throughout; the blanks are counted from the VDP's
; status.  When the last frame is on screen it writes "KVQ" at F000h.
;
; A frame's bytes may cross a bank boundary and a RAM page boundary: the
; copy goes in chunks that cross neither.  A chunk for RAM page 1 reads the
; bank through page 2; every other chunk reads it through page 1.

VDP_DATA	equ	98h
VDP_CTRL	equ	99h
PSL		equ	0A8h		; primary slot register
BANK1		equ	6000h		; ASCII16: bank shown at 4000h..7FFFh
BANK2		equ	7000h		; ASCII16: bank shown at 8000h..BFFFh
PLAYER		equ	0C000h
STREAM		equ	0100h
DONE		equ	0F000h
STACK		equ	0F000h

	org	0E000h

; Filled in by kvqboot before it jumps here.
ram_slot:	db	0		; primary slot of the RAM
rom_slot:	db	0		; primary slot of the ROM
frames:		dw	0
vblanks:	db	0
first_bank:	db	0
first_offset:	dw	0
hz_bit:		db	0		; R#9 bit 1 as the BIOS left it: 50 or 60 Hz

loader:
	ld	sp,STACK
	ld	a,(ram_slot)	; the three slot settings the copy uses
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
	ld	(slots_ram),a
	ld	c,a
	and	0F3h
	ld	b,a
	ld	a,(rom_slot)
	add	a,a
	add	a,a
	or	b
	ld	(slots_rom1),a
	ld	a,c
	and	0CFh
	ld	b,a
	ld	a,(rom_slot)
	rlca
	rlca
	rlca
	rlca
	or	b
	ld	(slots_rom2),a
	ld	a,c
	out	(PSL),a		; RAM everywhere: the BIOS is gone
	ld	hl,DONE
	ld	(hl),0
	call	screen12
	ld	a,(first_bank)
	ld	(src_bank),a
	ld	hl,(first_offset)
	ld	(src_offset),hl
frame_loop:
	ld	hl,(frames)
	ld	a,h
	or	l
	jr	z,finished
	dec	hl
	ld	(frames),hl
	ld	hl,length
	ld	bc,2
	call	copy		; each frame: its length, then its bytes
	ld	hl,STREAM
	ld	bc,(length)
	call	copy
	ld	hl,STREAM
	call	PLAYER
	ld	a,(vblanks)
	ld	b,a
wait_vblank:
	in	a,(VDP_CTRL)	; S#0: bit 7 is set once per blank, cleared by the read
	rlca
	jr	nc,wait_vblank
	djnz	wait_vblank
	jr	frame_loop
finished:
	ld	hl,DONE
	ld	(hl),'K'
	inc	hl
	ld	(hl),'V'
	inc	hl
	ld	(hl),'Q'
	jr	$

; Copies BC bytes from the ROM read position to HL and moves it on.
copy:
	ld	(dst),hl
	ld	(remaining),bc
copy_chunk:
	ld	hl,(remaining)
	ld	a,h
	or	l
	ret	z
	ld	(chunk),hl
	ld	hl,4000h	; bytes left in the bank
	ld	de,(src_offset)
	or	a
	sbc	hl,de
	call	limit_chunk
	ld	de,(dst)	; bytes left in the RAM page
	ld	a,d
	or	3Fh
	ld	h,a
	ld	l,0FFh
	inc	hl
	or	a
	sbc	hl,de
	call	limit_chunk
	ld	a,(slots_rom1)	; the bank registers answer in page 1
	out	(PSL),a
	ld	a,(dst + 1)
	and	0C0h
	cp	40h
	ld	a,(src_bank)
	jr	z,copy_through_page2
	ld	(BANK1),a
	ld	hl,4000h
	jr	copy_bytes
copy_through_page2:
	ld	(BANK2),a
	ld	a,(slots_rom2)
	out	(PSL),a
	ld	hl,8000h
copy_bytes:
	ld	de,(src_offset)
	add	hl,de
	ld	de,(dst)
	ld	bc,(chunk)
	ldir
	ld	(dst),de
	ld	a,(slots_ram)
	out	(PSL),a
	ld	hl,(src_offset)
	ld	bc,(chunk)
	add	hl,bc
	bit	6,h		; the end of the bank
	jr	z,copy_same_bank
	ld	hl,src_bank
	inc	(hl)
	ld	hl,0
copy_same_bank:
	ld	(src_offset),hl
	ld	hl,(remaining)
	or	a
	sbc	hl,bc
	ld	(remaining),hl
	jp	copy_chunk

; chunk = min(chunk, HL).
limit_chunk:
	ld	de,(chunk)
	or	a
	sbc	hl,de
	ret	nc
	add	hl,de
	ld	(chunk),hl
	ret

; SCREEN 12: graphic 7 with YJK, 256 x 192, page 0, no sprites, display on;
; then every byte of VRAM 0.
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
	xor	a
	out	(VDP_CTRL),a
	ld	a,40h		; write from address 0 (R#14 = 0)
	out	(VDP_CTRL),a
	ld	bc,0		; 65536 bytes
screen12_clear:
	xor	a
	out	(VDP_DATA),a
	dec	bc
	ld	a,b
	or	c
	jr	nz,screen12_clear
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
	db	00h, 80h + 15	; status register 0
	db	00h, 80h + 23	; no vertical scroll
	db	08h, 80h + 25	; YJK, no YAE: SCREEN 12
	db	00h, 80h + 26	; no horizontal scroll
	db	00h, 80h + 27
vdp_setup_end:

slots_ram:	db	0
slots_rom1:	db	0		; the ROM in page 1
slots_rom2:	db	0		; the ROM in page 2
src_bank:	db	0
src_offset:	dw	0
dst:		dw	0
remaining:	dw	0
chunk:		dw	0
length:		dw	0
