; vdp_ports: a list of VDP port accesses run on the emulated MSX2+ of the
; tests and on openMSX, to compare the two (pasmo syntax). It is a 16 KB ROM
; at 4000h; on openMSX the BIOS calls `start`, which sets SCREEN 12 first
; (VRAM is dumped at `in_screen12`, where the byte order is that of the
; mode), the model calls `run_accesses`.
; Every value read goes to READS in order, READS_END gets the end of them;
; openMSX is told the end by "VDP" at DONE. The accesses are far apart (the list is walked between them), so
; no access is too fast for the chip.

VDP_DATA	equ	98h
VDP_CTRL	equ	99h
READS		equ	0C000h		; one byte per IN, in order
DONE		equ	0C800h
READS_END	equ	0C803h

OUT_	equ	0
IN_	equ	1
END_	equ	0FFh

	org	4000h
	db	"AB"
	dw	start
	dw	0, 0, 0
	ds	6

start:
	di
	ld	hl,screen12
	call	run_list
in_screen12:
	call	run_accesses
	ld	hl,DONE
	ld	(hl),'V'
	inc	hl
	ld	(hl),'D'
	inc	hl
	ld	(hl),'P'
	jr	$

; Walks the list: OUT_ port value, IN_ port (the value read is stored).
run_accesses:
	ld	hl,accesses
run_list:
	ld	de,READS
run_next:
	ld	a,(hl)
	inc	hl
	cp	IN_
	jr	z,run_in
	jr	nc,run_end
	ld	c,(hl)
	inc	hl
	ld	a,(hl)
	inc	hl
	out	(c),a
	jr	run_next
run_in:
	ld	c,(hl)
	inc	hl
	in	a,(c)
	ld	(de),a
	inc	de
	jr	run_next
run_end:
	ld	(READS_END),de
	ret

; One register write, a write or read address (17 bits, through R#14 first
; when `bank` >= 0), bytes written, bytes read.
REG	macro	reg_n, reg_v
	db	OUT_, VDP_CTRL, reg_v, OUT_, VDP_CTRL, 80h + reg_n
	endm
WRITE_AT	macro	low14
	db	OUT_, VDP_CTRL, (low14) and 0FFh, OUT_, VDP_CTRL, 40h + ((low14) shr 8)
	endm
READ_AT	macro	low14
	db	OUT_, VDP_CTRL, (low14) and 0FFh, OUT_, VDP_CTRL, (low14) shr 8
	endm
DATA	macro	first, count
n	defl	0
	rept	count
	db	OUT_, VDP_DATA, (first + n) and 0FFh
n	defl	n + 1
	endm
	endm
READS_	macro	count
	rept	count
	db	IN_, VDP_DATA
	endm
	endm

; SCREEN 12 as the ROM demo sets it, 64K chips, display off.
screen12:
	REG	1, 00h
	REG	0, 0Eh
	REG	2, 1Fh
	REG	8, 0Ah
	REG	9, 00h
	REG	25, 08h
	REG	15, 00h
	db	END_

accesses:
; Known bytes around every bank end, each bank's run from its own set-up.
bank	defl	0
	rept	8
	REG	14, bank
	WRITE_AT	3FE0h
	DATA	bank * 32 + 1, 32
	REG	14, bank
	WRITE_AT	0000h
	DATA	bank * 32 + 129, 16
bank	defl	bank + 1
	endm
; A write run across the end of bank 0 carries into R#14: the next address,
; which gives bits 13..0 only, lands in bank 1.
	REG	14, 0
	WRITE_AT	3FF8h
	DATA	0A0h, 16
	WRITE_AT	0020h
	DATA	0C0h, 4
; The same across the end of VRAM: bank 7 wraps to bank 0.
	REG	14, 7
	WRITE_AT	3FFCh
	DATA	0D0h, 8
	WRITE_AT	0030h
	DATA	0E0h, 2
; Reads across a bank end, the read-ahead included, then an address set
; without R#14.
	REG	14, 2
	READ_AT	3FF8h
	READS_	12
	READ_AT	3FE0h
	READS_	4
; A read address set at the last byte of a bank: its read-ahead alone
; carries.
	REG	14, 3
	READ_AT	3FFFh
	READ_AT	3FE0h
	READS_	2
	REG	14, 3
	READ_AT	3FFFh
	READS_	3
; A write after a read address: it goes where the read-ahead left the counter.
	REG	14, 1
	READ_AT	1000h
	DATA	55h, 1
	READ_AT	0FFFh
	READS_	4
; A read after a write address.
	REG	14, 1
	WRITE_AT	2000h
	DATA	66h, 2
	READS_	2
	READ_AT	2000h
	READS_	5
; R#14 written between a read set-up and the reads.
	REG	14, 0
	READ_AT	3FE0h
	REG	14, 5
	READS_	3
	READ_AT	3FE0h
	READS_	2
; Every byte near the bank ends, read back.
bank	defl	0
	rept	8
	REG	14, bank
	READ_AT	3FE0h
	READS_	64
bank	defl	bank + 1
	endm
	db	END_

	ds	8000h - $, 0FFh
