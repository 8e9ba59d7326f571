# openMSX script of the ROM playback test. Each time the loader has had a
# frame decoded (a breakpoint at its frame_decoded, whose address is in
# KVQ_FRAME_DECODED) it records the page just drawn into decoded.bin, the
# page on show meanwhile into held.bin and the fields noted so far into
# decoded.txt. At every field it notes the page
# shown (R#2), the frames shown so far (F003h), the late count (F005h) and
# R#9 in fields.txt, and when the page shown has changed, that page's picture
# into shown.bin. Fields count from the first frame decoded (the loader has
# set up the screen and its counts by then); it stops once KVQ_STOP_AFTER
# frames have shown, all in emulated time. Files go to the folder in
# KVQ_ROM_TEST_OUT; `done` is written last.
set kvq_out $env(KVQ_ROM_TEST_OUT)
set kvq_stop $env(KVQ_STOP_AFTER)
set throttle off

foreach name {decoded held shown} {
  set kvq_file($name) [open [file join $kvq_out $name.bin] w]
  fconfigure $kvq_file($name) -translation binary
}
set kvq_fields [open [file join $kvq_out fields.txt] w]
set kvq_decoded_at [open [file join $kvq_out decoded.txt] w]
set kvq_started 0
set kvq_field_count 0
set kvq_last_page 0

proc kvq_word {address} { expr {[peek $address] + 256 * [peek [expr {$address + 1}]]} }

proc kvq_page {page} { debug read_block VRAM [expr {$page * 0x10000}] 49152 }

proc kvq_on_decoded {} {
  global kvq_file kvq_started kvq_decoded_at kvq_field_count
  puts $kvq_decoded_at $kvq_field_count
  set drawn [peek 0xF007]
  puts -nonewline $kvq_file(decoded) [kvq_page $drawn]
  puts -nonewline $kvq_file(held) [kvq_page [expr {1 - $drawn}]]
  if {!$kvq_started} {
    set kvq_started 1
    after frame kvq_on_field
  }
}

proc kvq_on_field {} {
  global kvq_file kvq_fields kvq_stop kvq_last_page kvq_decoded_at kvq_field_count
  incr kvq_field_count
  set page [expr {([vdpreg 2] >> 5) & 1}]
  set shown [kvq_word 0xF003]
  if {$page != $kvq_last_page} {
    puts -nonewline $kvq_file(shown) [kvq_page $page]
    set kvq_last_page $page
  }
  puts $kvq_fields "$page $shown [kvq_word 0xF005] [vdpreg 9]"
  if {$shown >= $kvq_stop} {
    foreach name {decoded held shown} { close $kvq_file($name) }
    close $kvq_fields
    close $kvq_decoded_at
    close [open [file join $::kvq_out done] w]
    exit
  }
  after frame kvq_on_field
}

debug set_bp $env(KVQ_FRAME_DECODED) {} kvq_on_decoded
after time 900 {puts stderr "not $kvq_stop frames shown in 900 emulated seconds"; exit 3}
