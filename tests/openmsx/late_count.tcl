# openMSX script of the rate control ROM test: runs the machine unthrottled
# until the loader marks the end of a clip that does not loop ("KVQ" at
# F000h), or for a ROM that loops until KVQ_STOP_AFTER frames have shown,
# then writes the frames shown (F003h) and those shown late (F005h) into
# counts.txt. Waits on emulated time only; `done` is written last.
set kvq_out $env(KVQ_ROM_TEST_OUT)
set kvq_stop [expr {[info exists env(KVQ_STOP_AFTER)] ? $env(KVQ_STOP_AFTER) : 0}]
set throttle off
# The loader writes F003h once as it clears its counts and once for each
# frame shown; what RAM held before is no count.
set kvq_count_writes 0
proc kvq_on_count {} {
  global kvq_count_writes kvq_stop
  incr kvq_count_writes
  if {$kvq_count_writes == $kvq_stop + 1} { after time 0.001 kvq_write_counts }
}
if {$kvq_stop > 0} { debug set_watchpoint write_mem 0xF003 {} kvq_on_count }

proc kvq_word {address} { expr {[peek $address] + 256 * [peek [expr {$address + 1}]]} }

proc kvq_write_counts {} {
  global kvq_out
  set f [open [file join $kvq_out counts.txt] w]
  puts $f "[kvq_word 0xF003] [kvq_word 0xF005]"
  close $f
  close [open [file join $kvq_out done] w]
  exit
}

proc kvq_poll {} {
  if {[peek 0xF000] == 75 && [peek 0xF001] == 86 && [peek 0xF002] == 81} kvq_write_counts
  after time 0.5 kvq_poll
}

after time 1 kvq_poll
after time 900 {puts stderr "no end of the sequence in 900 emulated seconds"; exit 3}
