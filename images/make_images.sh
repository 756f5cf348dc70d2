#!/bin/sh
# Draws the two images that the program carries in its resource collection:
# the 72 x 72 product logo (a calibration target on the Vantrel teal) and the
# 50 x 50 USB emblem. Both are written as 8-bit RGB PNG without alpha, not
# interlaced and without metadata, so that the files are the same on every run.
# Run once from any directory; the PNGs are committed next to this script.
set -e
cd "$(dirname "$0")"

png_opts="-strip -alpha off -interlace none -define png:color-type=2 -define png:bit-depth=8 -define png:exclude-chunks=date,time"

# Logo: rounded teal tile, white ring with a cross hair and a red bull's eye,
# and a dark "V" chevron underneath the ring.
convert -size 72x72 xc:'#F0F0F0' \
    -fill '#1E7F86' -stroke '#13585D' -strokewidth 2 -draw 'roundrectangle 2,2 69,69 10,10' \
    -fill none -stroke white -strokewidth 4 -draw 'circle 36,31 36,13' \
    -stroke white -strokewidth 2 -draw 'line 36,6 36,56' -draw 'line 11,31 61,31' \
    -fill '#D8262C' -stroke white -strokewidth 1 -draw 'circle 36,31 36,25' \
    -fill none -stroke '#0B3A3D' -strokewidth 4 -draw 'polyline 24,54 36,65 48,54' \
    $png_opts PNG24:Vantrel_72p.png

# USB emblem: the trident on a light disc.
convert -size 50x50 xc:white \
    -fill '#DDE6EA' -stroke '#5B6B73' -strokewidth 2 -draw 'circle 25,25 25,2' \
    -fill none -stroke '#1F2A30' -strokewidth 3 -draw 'line 25,8 25,40' \
    -draw 'polyline 25,34 14,26 14,20' -draw 'polyline 25,28 36,20 36,15' \
    -fill '#1F2A30' -stroke none -draw 'polygon 25,4 20,12 30,12' \
    -draw 'circle 14,19 14,15' -draw 'rectangle 33,11 39,16' -draw 'circle 25,42 25,37' \
    $png_opts PNG24:usb_50p.png
