#!/usr/bin/env bash
# Draws the version box's picture: two 64 x 64 frames side by side of a small crow flapping its
# wings, on pure blue (0,0,255), the colour the box treats as transparent. Drawn without
# anti-aliasing so that no edge pixel is a blend of blue. Needs ImageMagick; the PNG is kept in
# the repository, so only a change of the picture needs this script.
set -euo pipefail
cd "$(dirname "$0")"
im=/usr/bin/convert
[ -x "$im" ] || im=convert

body=(
  -fill '#2b2f3a' -draw 'ellipse 30,38 15,11 0,360'            # body
  -fill '#2b2f3a' -draw 'circle 45,26 45,16'                   # head
  -fill '#2b2f3a' -draw 'polygon 16,36 3,31 5,44 17,44'        # tail
  -fill '#f2b705' -draw 'polygon 53,23 63,27 53,30'            # beak
  -fill white -draw 'circle 47,23 47,19'                       # eye
  -fill black -draw 'circle 48,23 48,21'
  -fill '#f2b705' -draw 'rectangle 26,48 27,56' -draw 'rectangle 33,48 34,56'  # legs
  -draw 'rectangle 23,55 29,56' -draw 'rectangle 31,55 37,56'
)
up=(-fill '#454b5c' -draw 'polygon 22,34 30,4 40,8 38,34')     # wing raised
down=(-fill '#454b5c' -draw 'polygon 20,36 26,62 36,60 38,38') # wing lowered
sheet=(-fill white -draw 'rectangle 2,2 12,15' -fill '#2b2f3a'
       -draw 'rectangle 4,5 10,5' -draw 'rectangle 4,8 10,8' -draw 'rectangle 4,11 8,11')

"$im" -size 64x64 xc:'rgb(0,0,255)' +antialias "${body[@]}" "${up[@]}" "${sheet[@]}" frame0.png
"$im" -size 64x64 xc:'rgb(0,0,255)' +antialias "${body[@]}" "${down[@]}" \
  -fill '#f2b705' -draw 'polygon 4,6 7,3 10,6 7,9' frame1.png
"$im" frame0.png frame1.png +append +repage -define png:color-type=2 picture.png
rm -f frame0.png frame1.png
