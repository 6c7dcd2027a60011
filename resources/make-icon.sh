#!/usr/bin/env bash
# Draws the program's icon, Tolvane.ico beside this script: the blue tile with an
# arrow down into a tray that the window's caption shows. Drawn once large on the
# caption icon's 16 x 16 grid (32 pixels a unit), then averaged down to each size,
# so that 16 x 16 matches the caption's grid. Needs ImageMagick 6.
#
# usage: resources/make-icon.sh [OUT.ico]
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
out=${1:-$here/Tolvane.ico}
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

# Colours as in platform/skin/Palette.h.
border='#12476E' top='#5DB8EE' bottom='#1F74B0' glyph='#FFFFFF'

# Coordinates are pixel centres, ends included: a unit from u to v spans u*32 to v*32-1.
convert -size 512x512 xc:none -fill "$border" -draw 'roundrectangle 0,0 511,511 112,112' \
  "$tmp/tile.png"
convert -size 448x448 xc:none -fill white -draw 'roundrectangle 0,0 447,447 80,80' "$tmp/mask.png"
convert -size 448x448 "gradient:$top-$bottom" "$tmp/mask.png" -alpha off -compose CopyOpacity \
  -composite "$tmp/face.png"
convert "$tmp/tile.png" "$tmp/face.png" -geometry +32+32 -compose Over -composite \
  -fill "$glyph" -stroke none \
  -draw 'rectangle 224,96 287,255' \
  -draw 'polygon 128,224 384,224 256,352' \
  -draw 'rectangle 96,384 415,415' \
  -draw 'rectangle 96,320 127,383' \
  -draw 'rectangle 384,320 415,383' \
  "$tmp/large.png"

sizes=(16 20 24 32 40 48 64 256)
files=()
for s in "${sizes[@]}"; do
  convert "$tmp/large.png" -filter box -resize "${s}x${s}" -strip "PNG32:$tmp/icon-$s.png"
  files+=("$tmp/icon-$s.png")
done
convert "${files[@]}" -strip -define png:exclude-chunks=date,time "$out"
echo "wrote $out (${sizes[*]})"
