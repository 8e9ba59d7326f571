# PSNR per frame of a uniform tolerance, of a budgeted run and of the
# budgeted run's first frame held, and each frame's time on the ROM (player
# and loader) against what its blanks give, from two kvqpack --report files
# and s12tool compare --csv of the held frame.
# gnuplot -e "uniform='a.csv'; budget='b.csv'; held='c.csv'; label_uniform='...'; label_budget='...'; out='x.png'" rate-plot.gp
set datafile separator ','
set terminal pngcairo size 960,720 font 'sans,10'
set output out
set key outside bottom center horizontal
set grid
set multiplot layout 2,1
set title 'PSNR per frame against the source'
set ylabel 'PSNR (dB)'
set xlabel 'frame'
plot uniform using 1:8 every ::1 with lines lw 2 title label_uniform, \
     budget using 1:8 every ::1 with lines lw 2 title label_budget, \
     held using 1:2 every ::1 with lines lw 2 title 'the first frame held'
set title "The frame's time on the ROM: the player's frame routine and the loader (the model's bounds)"
set ylabel 'T-states'
set logscale y
set format y '%.0s%c'
plot uniform using 1:($3+$4) every ::1 with lines lw 2 title label_uniform, \
     budget using 1:($3+$4) every ::1 with lines lw 2 title label_budget, \
     budget using 1:5 every ::1 with steps lw 1 dt 2 lc rgb 'black' title 'time between its blanks'
unset multiplot
