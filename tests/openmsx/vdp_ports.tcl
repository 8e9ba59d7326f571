# openMSX script of the V9958 model test: dumps VRAM when the port accesses
# of vdp_ports.rom begin (in SCREEN 12) and when they are done ("VDP" at C800h), with the
# values read (C000h..) and where they end (C803h). Files go to the folder in
# KVQ_VDP_TEST_OUT; `done` is written last.
set kvq_out $env(KVQ_VDP_TEST_OUT)
set throttle off

proc kvq_dump {name debuggable start size} {
  global kvq_out
  set f [open [file join $kvq_out $name] w]
  fconfigure $f -translation binary
  puts -nonewline $f [debug read_block $debuggable $start $size]
  close $f
}

proc kvq_poll {} {
  if {[peek 0xC800] == 86 && [peek 0xC801] == 68 && [peek 0xC802] == 80} {
    kvq_dump vram_after.bin VRAM 0 131072
    kvq_dump reads.bin memory 0xC000 2048
    kvq_dump reads_end.bin memory 0xC803 2
    close [open [file join $::kvq_out done] w]
    exit
  }
  after time 0.1 kvq_poll
}

debug set_bp $env(KVQ_VDP_IN_SCREEN12) {} {kvq_dump vram_before.bin VRAM 0 131072}
after time 0.1 kvq_poll
after time 120 {puts stderr "the accesses not done in 120 emulated seconds"; exit 3}
