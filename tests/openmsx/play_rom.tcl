# openMSX script of the ROM demo test: runs the machine unthrottled until the
# player's loader has marked the end of the sequence ("KVQ" at F000h), dumps
# the VRAM page shown (F007h), then runs at normal speed (unthrottled, frames
# are not painted) with no frame skipped for 10 fields and takes a raw
# screenshot (no OSD, 320x240) at gamma 1, where a 5-bit level v is shown as
# v * 255 / 31. Every wait is on emulated time, so a loaded machine only takes
# longer. Files go to the folder in KVQ_ROM_TEST_OUT; `done` is written last.
set kvq_out $env(KVQ_ROM_TEST_OUT)
set throttle off
set gamma 1.0

proc kvq_shoot {} {
  global kvq_out
  screenshot -raw [file join $kvq_out screen.png]
  close [open [file join $kvq_out done] w]
  exit
}

proc kvq_poll {} {
  global kvq_out
  if {[peek 0xF000] == 75 && [peek 0xF001] == 86 && [peek 0xF002] == 81} {
    set f [open [file join $kvq_out vram.bin] w]
    fconfigure $f -translation binary
    puts -nonewline $f [debug read_block VRAM [expr {[peek 0xF007] * 0x10000}] 49152]
    close $f
    set ::throttle on
    set ::minframeskip 0
    set ::maxframeskip 0
    after time 0.2 kvq_shoot
    return
  }
  after time 0.5 kvq_poll
}

after time 1 kvq_poll
after time 900 {puts stderr "no end of the sequence in 900 emulated seconds"; exit 3}
