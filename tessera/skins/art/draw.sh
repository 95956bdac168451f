#!/usr/bin/env bash
# Draws the pictures of the two skins (ImageMagick 6): draw.sh SCALE FOLDER, SCALE 1 for 240x320 and 2 for
# 480x640. The pictures are kept in the skin folders; run this only to change them.
set -euo pipefail
s=$1; out=$2
mkdir -p "$out"
im=/usr/bin/convert
n() { echo $(( $1 * s )); }           # a length at this scale
f() { awk -v v="$1" -v s="$s" 'BEGIN { printf "%g", v * s }'; }

# The panel's backdrop: a rounded glassy slab with a lighter rim.
$im -size $(n 236)x$(n 108) xc:none \
  -fill 'rgba(10,24,40,0.82)' -stroke 'rgba(150,220,230,0.55)' -strokewidth $(f 1) \
  -draw "roundrectangle $(f 0.5),$(f 0.5) $(f 235.5),$(f 107.5) $(n 9),$(n 9)" \
  -stroke none -fill 'rgba(255,255,255,0.06)' -draw "roundrectangle $(n 2),$(n 2) $(n 233),$(n 52) $(n 8),$(n 8)" \
  -stroke 'rgba(150,220,230,0.25)' -strokewidth $(f 1) -draw "line $(n 8),$(n 58) $(n 228),$(n 58)" \
  "$out/background.png"

icon() { $im -size $(n 24)x$(n 24) xc:none "$@"; }
# Calendar: a page with a red header and two rows of days.
icon -fill '#F4F8FA' -stroke none -draw "roundrectangle $(n 3),$(n 4) $(n 21),$(n 21) $(n 2),$(n 2)" \
  -fill '#E8504A' -draw "roundrectangle $(n 3),$(n 4) $(n 21),$(n 9) $(n 2),$(n 2)" \
  -fill '#E8504A' -draw "rectangle $(n 3),$(n 7) $(n 21),$(n 9)" \
  -fill '#2A3A4A' -draw "rectangle $(n 6),$(n 2) $(n 7),$(n 6)" -draw "rectangle $(n 17),$(n 2) $(n 18),$(n 6)" \
  -fill '#5A6A7A' -draw "rectangle $(n 6),$(n 12) $(n 9),$(n 14)" -draw "rectangle $(n 11),$(n 12) $(n 14),$(n 14)" \
  -draw "rectangle $(n 16),$(n 12) $(n 18),$(n 14)" -draw "rectangle $(n 6),$(n 16) $(n 9),$(n 18)" \
  -fill '#3CC8C8' -draw "rectangle $(n 11),$(n 16) $(n 14),$(n 18)" "$out/appointment.png"
# Task: a rounded box with a green tick.
icon -fill '#F4F8FA' -stroke none -draw "roundrectangle $(n 3),$(n 3) $(n 20),$(n 20) $(n 3),$(n 3)" \
  -fill none -stroke '#3FAE5A' -strokewidth $(f 2.6) \
  -draw "polyline $(n 7),$(n 12) $(n 10),$(n 16) $(n 17),$(n 7)" "$out/task.png"
# E-mail: an envelope.
icon -fill '#F4F8FA' -stroke none -draw "roundrectangle $(n 2),$(n 6) $(n 22),$(n 19) $(n 2),$(n 2)" \
  -fill none -stroke '#3C7890' -strokewidth $(f 1.5) \
  -draw "polyline $(n 3),$(n 7) $(n 12),$(n 14) $(n 21),$(n 7)" "$out/email.png"
# Text message: a speech bubble with three dots.
icon -fill '#F4F8FA' -stroke none -draw "roundrectangle $(n 2),$(n 4) $(n 22),$(n 17) $(n 5),$(n 5)" \
  -draw "polygon $(n 6),$(n 15) $(n 5),$(n 21) $(n 11),$(n 16)" \
  -fill '#3C7890' -draw "circle $(n 7),$(n 10) $(f 8.4),$(n 10)" -draw "circle $(n 12),$(n 10) $(f 13.4),$(n 10)" \
  -draw "circle $(n 17),$(n 10) $(f 18.4),$(n 10)" "$out/sms.png"
# Missed call: a handset with a red arrow.
icon -fill none -stroke '#F4F8FA' -strokewidth $(f 4) \
  -draw "arc $(n 3),$(n 6) $(n 21),$(n 26) 200 340" \
  -fill '#F4F8FA' -stroke none -draw "roundrectangle $(n 2),$(n 13) $(n 7),$(n 18) $(n 1),$(n 1)" \
  -draw "roundrectangle $(n 17),$(n 13) $(n 22),$(n 18) $(n 1),$(n 1)" \
  -fill none -stroke '#E8504A' -strokewidth $(f 1.8) \
  -draw "polyline $(n 8),$(n 2) $(n 12),$(n 6) $(n 16),$(n 2)" -draw "polyline $(n 13),$(n 2) $(n 16),$(n 2) $(n 16),$(n 5)" \
  "$out/misscall.png"

small() { $im -size $(n 12)x$(n 12) xc:none "$@"; }
small -fill none -stroke '#F4F8FA' -strokewidth $(f 1) -draw "roundrectangle $(f 1.5),$(f 3.5) $(f 9.5),$(f 9.5) $(f 1),$(f 1)" \
  -stroke none -fill '#F4F8FA' -draw "rectangle $(n 10),$(n 5) $(n 11),$(n 7)" \
  -fill '#5AD26E' -draw "rectangle $(n 3),$(n 5) $(n 8),$(n 8)" "$out/battery.png"
small -fill '#F4F8FA' -stroke none -draw "polygon $(n 3),$(n 1) $(n 10),$(n 1) $(n 10),$(n 11) $(n 2),$(n 11) $(n 2),$(n 3)" \
  -fill '#3C7890' -draw "rectangle $(n 4),$(n 2) $(n 5),$(n 4)" -draw "rectangle $(n 6),$(n 2) $(n 7),$(n 4)" \
  -draw "rectangle $(n 8),$(n 2) $(n 9),$(n 4)" "$out/sd.png"
small -fill '#F4F8FA' -stroke none -draw "rectangle $(n 2),$(n 3) $(n 10),$(n 9)" \
  -fill '#3C7890' -draw "rectangle $(n 4),$(n 5) $(n 8),$(n 7)" -fill '#F4F8FA' \
  -draw "rectangle $(n 3),$(n 1) $(n 3),$(n 11)" -draw "rectangle $(n 6),$(n 1) $(n 6),$(n 11)" \
  -draw "rectangle $(n 9),$(n 1) $(n 9),$(n 11)" -fill '#3C7890' -draw "rectangle $(n 4),$(n 5) $(n 8),$(n 7)" "$out/memory.png"
small -fill '#F4F8FA' -stroke none -draw "roundrectangle $(n 1),$(n 1) $(n 5),$(n 5) $(n 1),$(n 1)" \
  -draw "roundrectangle $(n 7),$(n 1) $(n 11),$(n 5) $(n 1),$(n 1)" -draw "roundrectangle $(n 1),$(n 7) $(n 5),$(n 11) $(n 1),$(n 1)" \
  -fill '#3CC8C8' -draw "roundrectangle $(n 7),$(n 7) $(n 11),$(n 11) $(n 1),$(n 1)" "$out/programs.png"
small -fill '#F0B43C' -stroke none -draw "circle $(n 6),$(n 6) $(n 6),$(n 2)" \
  -draw "rectangle $(n 2),$(n 6) $(n 10),$(n 9)" -draw "circle $(n 6),$(f 10.5) $(n 6),$(f 11.5)" "$out/alarm.png"

# Gauge bar: the empty track in the left half, the filled bar in the right half.
w=$(n 92); h=$(n 8)
$im -size ${w}x${h} xc:none -fill 'rgba(255,255,255,0.14)' -stroke 'rgba(255,255,255,0.25)' -strokewidth $(f 0.8) \
  -draw "roundrectangle $(f 0.5),$(f 0.5) $(f 91.5),$(f 7.5) $(n 3),$(n 3)" /tmp/track-$s.png
$im -size ${h}x${w} gradient:'#7EE8A0'-'#2FA8B8' -rotate 90 \
  \( -size ${w}x${h} xc:none -fill white -draw "roundrectangle 0,0 $((w-1)),$((h-1)) $(n 3),$(n 3)" \) \
  -compose CopyOpacity -composite /tmp/fill-$s.png
$im /tmp/track-$s.png /tmp/fill-$s.png +append "$out/bar.png"

# Highlights: a soft teal glow behind a selected icon, and the clock's frame.
$im -size $(n 44)x$(n 44) xc:none -fill 'rgba(60,200,200,0.28)' -stroke 'rgba(120,230,230,0.85)' -strokewidth $(f 1) \
  -draw "roundrectangle $(f 0.5),$(f 0.5) $(f 43.5),$(f 43.5) $(n 7),$(n 7)" "$out/highlight.png"
$im -size $(n 112)x$(n 52) xc:none -fill 'rgba(60,200,200,0.22)' -stroke 'rgba(120,230,230,0.85)' -strokewidth $(f 1) \
  -draw "roundrectangle $(f 0.5),$(f 0.5) $(f 111.5),$(f 51.5) $(n 7),$(n 7)" "$out/highlight_clock.png"
