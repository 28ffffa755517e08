#!/usr/bin/env bash
# Draws the program's icon, the window's camera on a blue tile, into the
# hicolor theme's sizes: OUT/<N>x<N>/apps/qnorvik.png.
# Usage: draw_icon.sh OUT
set -euo pipefail
out=$1
for size in 16 22 24 32 48 64 128 256; do
  mkdir -p "$out/${size}x${size}/apps"
  # The drawing is laid out on 48 units and scaled, so every size is sharp.
  s=$(awk -v n="$size" 'BEGIN { printf "%.4f", n / 48 }')
  convert -size "${size}x${size}" xc:none -draw "affine $s,0,0,$s,0,0
    fill '#24528a' stroke none roundrectangle 2,2 45,45 8,8
    fill white roundrectangle 9,15 31,33 3,3 polygon 31,20 40,14 40,34 31,28
    fill '#2e9e3b' circle 20,24 20,20" "PNG32:$out/${size}x${size}/apps/qnorvik.png"
done
