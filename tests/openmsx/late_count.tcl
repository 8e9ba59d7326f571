# openMSX script of the rate control ROM test: runs the machine unthrottled
# until the loader marks the end of a clip that does not loop ("KVQ" at
# F000h), then writes the frames shown (F003h) and those shown late (F005h)
# into counts.txt. Waits on emulated time only; `done` is written last.
set kvq_out $env(KVQ_ROM_TEST_OUT)
set throttle off

proc kvq_word {address} { expr {[peek $address] + 256 * [peek [expr {$address + 1}]]} }

proc kvq_poll {} {
  global kvq_out
  if {[peek 0xF000] == 75 && [peek 0xF001] == 86 && [peek 0xF002] == 81} {
    set f [open [file join $kvq_out counts.txt] w]
    puts $f "[kvq_word 0xF003] [kvq_word 0xF005]"
    close $f
    close [open [file join $kvq_out done] w]
    exit
  }
  after time 0.5 kvq_poll
}

after time 1 kvq_poll
after time 900 {puts stderr "no end of the sequence in 900 emulated seconds"; exit 3}
