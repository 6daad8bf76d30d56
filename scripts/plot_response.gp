# Plots both response tables of a Quillmere run as Bode magnitude plots.
#
#   gnuplot -c plot_response.gp DIR OUT.png
#
# reads DIR/Butterworth.out and DIR/Bessel.out and writes OUT.png (or, for a
# name ending in .svg, an SVG picture), the magnitude in decibels against the
# frequency on a logarithmic axis, the orders 2, 4 and 6 distinguished by
# colour and dash:
#   - above, one panel per family against the tables' normalised frequency
#     omega from 0.1 to 5, each on its own decibel scale, from a little above
#     0 dB down to the round ten below its table's lowest level (-90 dB for
#     Butterworth, -20 dB for Bessel), so that each family's curves fill
#     their panel: Bessel falls less than 20 dB by omega = 5 and would be
#     squeezed into the top fifth of Butterworth's scale. The scales differ,
#     so slopes are not to be compared across these two panels; the panels
#     below compare the families on one scale. The -3 dB level is drawn, and
#     where each order crosses it is marked, with a short line down to its
#     label (Bessel's at the frequencies found in its table, Butterworth's
#     one line at omega = 1);
#   - below, one panel per order with both families at that order's own -3 dB
#     frequency, omega / omega_c (Butterworth's omega_c is 1, Bessel's found
#     in its table), over the range the Bessel table reaches, 4.99 / omega_c,
#     and from 3 to -40 dB: both pass through -3 dB at 1, and beyond it Bessel
#     falls more slowly, the selectivity it gives up for its flat delay.
# It prints the -3 dB frequencies it found.
if (ARGC < 2) {
  print "usage: gnuplot -c plot_response.gp DIR OUT.png"
  exit status 2
}
dir = ARG1
butterworth = dir . "/Butterworth.out"
bessel = dir . "/Bessel.out"

# Both tables must be there and hold 500 records: a missing or short one is
# an error, not an empty or partial panel (plot alone would only warn).
do for [table in "Butterworth.out Bessel.out"] {
  undefine STATS_*
  stats dir . "/" . table using 1 nooutput
  if (!exists("STATS_records") || STATS_records != 500) {
    print dir . "/" . table . ": cannot read 500 records"
    exit status 1
  }
}

dB(m) = 20 * log10(m)
half_power = 1 / sqrt(2)
minus3dB = dB(half_power)  # -3.01 dB

# Where column `col` of `file` falls through 1/sqrt(2): between the last
# point above it and the first below, interpolated linearly. Each magnitude
# falls steadily, so the two points are neighbours.
array cutoff_butterworth[3]
array cutoff_bessel[3]
do for [family = 1:2] {
  file = family == 1 ? butterworth : bessel
  do for [col = 2:4] {
    stats file using (column(col) >= half_power ? $1 : NaN) nooutput
    x1 = STATS_max
    stats file using (column(col) >= half_power ? column(col) : NaN) nooutput
    m1 = STATS_min
    stats file using (column(col) < half_power ? $1 : NaN) nooutput
    x2 = STATS_min
    stats file using (column(col) < half_power ? column(col) : NaN) nooutput
    m2 = STATS_max
    at = x1 + (m1 - half_power) / (m1 - m2) * (x2 - x1)
    if (family == 1) { cutoff_butterworth[col - 1] = at } else { cutoff_bessel[col - 1] = at }
  }
}

# Each family's lowest level, over all three orders, rounded down to a ten
# of decibels: the floor of its panel above.
array floor_dB[2]
do for [family = 1:2] {
  file = family == 1 ? butterworth : bessel
  stats file using (dB($2 < $3 ? ($2 < $4 ? $2 : $4) : ($3 < $4 ? $3 : $4))) nooutput
  floor_dB[family] = 10 * floor(STATS_min / 10)
}

set print "-"
print sprintf("-3 dB frequencies found in the tables, orders 2, 4 and 6: Butterworth %.4f %.4f %.4f, Bessel %.4f %.4f %.4f", \
              cutoff_butterworth[1], cutoff_butterworth[2], cutoff_butterworth[3], \
              cutoff_bessel[1], cutoff_bessel[2], cutoff_bessel[3])

if (ARG2[strlen(ARG2) - 3:] eq ".svg") {
  set terminal svg size 1500,1300 enhanced font "DejaVu Sans,13" linewidth 1.5
} else {
  set terminal pngcairo size 1500,1300 enhanced font "DejaVu Sans,13" linewidth 1.5
}
set output ARG2

set logscale x
set format x "%g"
set grid xtics ytics mxtics mytics lt 1 lw 1 lc rgb "#b4b4b4", lt 1 lw 0.6 lc rgb "#e2e2e2"
set key bottom left box opaque width 1
# Labels sit on a plain white ground, as the keys do, so that the grid does
# not run through their text; they are placed where no curve or guide line
# passes, so the ground hides only grid.
set style textbox opaque fillcolor rgb "#ffffff" noborder margins 0.3, 0.2

# Orders 2, 4, 6: a colour each; above, a dash each too, so that they stay
# apart in grey. Below, Butterworth is solid and Bessel dashed.
colours = "#1f77b4 #d62728 #2ca02c"
set style line 1 lc rgb word(colours, 1) lw 2.5 dt 1
set style line 2 lc rgb word(colours, 2) lw 2.5 dt (10, 4)
set style line 3 lc rgb word(colours, 3) lw 2.5 dt (3, 3)
set style line 9 lc rgb "#000000" lw 1.5 dt (6, 3, 2, 3)
do for [j = 1:3] {
  set style line 10 + j lc rgb word(colours, j) lw 2.5 dt 1
  set style line 20 + j lc rgb word(colours, j) lw 2.5 dt (8, 4)
}

set multiplot title "Lowpass magnitude responses, orders 2, 4 and 6" font ",16"

# Above: the families side by side, over omega = 0.1 to 5.
set size 0.5, 0.5
set xrange [0.1:5]
set xtics ("0.1" 0.1, "0.2" 0.2, "0.5" 0.5, "1" 1, "2" 2, "5" 5)
set mxtics 10
set xlabel "normalised frequency ω (logarithmic scale)"
set ylabel "magnitude |H(jω)| (dB)"
# The -3 dB level's label sits just under its line, at the left, where the
# curves have not yet fallen to it.
set label 9 "−3 dB" at graph 0.015, first minus3dB offset 0, -0.9 left front boxed textcolor rgb "#000000"

# Each order's -3 dB crossing: a point on the level, and a line down from it
# that ends beside its frequency, written to the left of the line. The curves
# only fall after their crossing, so the space left of and below it is clear.
set title "Butterworth: −3 dB at ω = 1 for every order"
set origin 0, 0.47
set yrange [floor_dB[1]:5]
set ytics 10
set mytics 2
set arrow 1 from 1, minus3dB to 1, -22.5 nohead lc rgb "#000000" lw 1 dt 3
set label 1 "ωc = 1 for every order" at 1, -22.5 right offset -0.6, 0 front boxed
plot minus3dB ls 9 notitle, \
     butterworth using 1:(dB($2)) with lines ls 1 title "order 2", \
     "" using 1:(dB($3)) with lines ls 2 title "order 4", \
     "" using 1:(dB($4)) with lines ls 3 title "order 6", \
     cutoff_butterworth using 2:(minus3dB) with points pt 7 ps 1.2 lc rgb "#000000" notitle
unset arrow 1
unset label 1

# Bessel's crossings lie closer together than a label is wide, so each
# order's label sits a row lower than the one before, and each line stops at
# its own label: a higher order's label, reaching left past the lower
# orders' frequencies, then lies below their lines' ends.
set title "Bessel, delay-normalised: −3 dB beyond ω = 1"
set origin 0.5, 0.47
set yrange [floor_dB[2]:1]
set ytics 2
set mytics 2
do for [j = 1:3] {
  row = -3.5 - 3 * j
  set arrow j from cutoff_bessel[j], minus3dB to cutoff_bessel[j], row nohead ls j lw 1 dt 3
  set label j sprintf("ωc = %.2f", cutoff_bessel[j]) at cutoff_bessel[j], row \
      right offset -0.6, 0 front boxed textcolor ls j
}
plot minus3dB ls 9 notitle, \
     bessel using 1:(dB($2)) with lines ls 1 title "order 2", \
     "" using 1:(dB($3)) with lines ls 2 title "order 4", \
     "" using 1:(dB($4)) with lines ls 3 title "order 6", \
     cutoff_bessel using 2:(minus3dB) with points pt 7 ps 1.2 lc rgb "#000000" notitle
do for [j = 1:3] {
  unset arrow j
  unset label j
}

# Below: one order a panel, both families at that order's -3 dB frequency,
# each over the range of omega / omega_c that the Bessel table reaches.
set size 1.0 / 3, 0.47
set yrange [-40:3]
set ytics 5
set mytics 5
set xlabel "ω / ωc (logarithmic scale)"
set key bottom left box opaque width 1
do for [j = 1:3] {
  order = 2 * j
  set origin (j - 1) / 3.0, 0
  set xrange [0.1:4.99 / cutoff_bessel[j]]
  set xtics ("0.1" 0.1, "0.2" 0.2, "0.5" 0.5, "1" 1, "1.5" 1.5, "2" 2, "3" 3)
  set title sprintf("Order %d, each family at its own −3 dB frequency", order)
  if (j > 1) { unset ylabel }
  plot minus3dB ls 9 notitle, \
       butterworth using 1:(dB(column(j + 1))) with lines ls 10 + j \
           title sprintf("Butterworth, order %d", order), \
       bessel using ($1 / cutoff_bessel[j]):(dB(column(j + 1))) with lines ls 20 + j \
           title sprintf("Bessel, order %d", order)
}

unset multiplot
