# Another program's window for the end-to-end cases: a plain coloured window that reports every click it
# gets, in screen coordinates, one line each ("click X Y"), and "mapped" once it shows.
# Usage: wish checker.tcl NAME COLOUR (WIDTHxHEIGHT+X+Y | fullscreen)
lassign $argv name colour where
wm title . $name
. configure -background $colour -cursor left_ptr
if {$where eq "fullscreen"} {
    wm attributes . -fullscreen 1
} else {
    wm overrideredirect . 0
    wm geometry . $where
}
bind . <ButtonPress> { puts "click %X %Y"; flush stdout }
bind . <Map> { puts "mapped"; flush stdout }
