#!/usr/bin/env bash
# Remakes the board's GUI pictures with ImageMagick (Debian: imagemagick). The outputs are
# committed; the build only packs them (tools/picture_package).
set -euo pipefail
# No time stamps in the files: the same command gives the same bytes.
define=(-define png:exclude-chunks=date,time)
cd "$(dirname "$0")"
# The arrow cursor: white with a black outline, its hot spot at the top-left pixel.
convert -size 16x24 xc:none -fill white -stroke black -strokewidth 1 \
    -draw "polygon 0,0 0,19 4,15 7,22 10,21 7,14 12,14" "${define[@]}" PNG32:arrow.png
# The hand cursor: a pointing finger over a palm.
convert -size 18x24 xc:none -fill white -stroke black -strokewidth 1 \
    -draw "roundrectangle 5,0 9,14 2,2" -draw "roundrectangle 1,10 16,23 3,3" \
    -draw "line 9,11 9,16" -draw "line 12,11 12,16" "${define[@]}" PNG32:hand.png
# A picture of the indexed series (ImageMagick's built-in rose).
convert rose: "${define[@]}" PNG24:rose.png
# The demo volume's picture file (a FREEFORM file whose RAW section is the picture).
convert rose: -resize 50% BMP3:banner.bmp
# The date and time editors' arrows (grey, the hover look cyan; over the digits, which stand
# at the left of their field) and their "Set" and "Cancel" button (a rounded box, the hover
# look with a cyan edge), drawn at the setup's design size; a node stretches its picture to
# its own size.
for look in normal:'#B5B5B6' hover:'#1CECFE'; do
    name=${look%%:*} colour=${look#*:}
    convert -size 80x15 xc:none -fill "$colour" -draw "polygon 10,12 26,12 18,3" "${define[@]}" \
        PNG32:date_arrow_up_$name.png
    convert -size 80x15 xc:none -fill "$colour" -draw "polygon 10,3 26,3 18,12" "${define[@]}" \
        PNG32:date_arrow_down_$name.png
done
convert -size 120x25 xc:none -fill '#2A4E74' -stroke '#9FA0A0' -strokewidth 1 \
    -draw "roundrectangle 0.5,0.5 119.5,24.5 5,5" "${define[@]}" PNG32:date_button_normal.png
convert -size 120x25 xc:none -fill '#2A4E74' -stroke '#1CECFE' -strokewidth 2 \
    -draw "roundrectangle 1,1 119,24 5,5" "${define[@]}" PNG32:date_button_hover.png
# The setup page's on/off switch (drawn at twice its 250 x 25 design size; the switch node
# scales it): a dark track with the set side's half filled behind its label, in its normal,
# focused (also the hover look) and greyed looks.
switch_picture() {  # output, track fill, outline, outline width, thumb fill, thumb left
    convert -size 500x50 xc:none -fill "$2" -stroke "$3" -strokewidth "$4" \
        -draw "roundrectangle 2,2 497,47 23,23" -stroke none -fill "$5" \
        -draw "roundrectangle $6,6 $(($6 + 241)),43 19,19" "${define[@]}" PNG32:"$1"
}
switch_picture switch_on.png '#1A2633' '#5A6B7A' 2 '#0F5F6B' 6
switch_picture switch_off.png '#1A2633' '#5A6B7A' 2 '#0F5F6B' 253
switch_picture switch_on_focused.png '#1A2633' '#1CECFE' 3 '#0F5F6B' 6
switch_picture switch_off_focused.png '#1A2633' '#1CECFE' 3 '#0F5F6B' 253
switch_picture switch_on_greyed.png '#151D26' '#3A434C' 2 '#3A424A' 6
switch_picture switch_off_greyed.png '#151D26' '#3A434C' 2 '#3A424A' 253
