#!/usr/bin/env bash
# Draws the PNG sources of the menu scenes' pictures (panels, answers, picture
# buttons) with ImageMagick and the IPA Gothic font. Not part of the build:
# the PNG files are the sources; run this only to change them.
set -euo pipefail
cd "$(dirname "$0")"
C=${CONVERT:-/usr/bin/convert}
F=/usr/share/fonts/opentype/ipafont-gothic/ipag.ttf
# A 400 x 60 panel with a line of text.
panel() {
  "$C" -size 400x60 xc:'#203050' -fill none -stroke '#a0b0d0' -strokewidth 3 -draw 'rectangle 1,1 398,58' \
    -stroke none -fill white -font "$F" -pointsize 28 -gravity center -annotate +0+0 "$2" -depth 8 "PNG24:$1"
}
# A 240 x 50 answer: plain (dark, grey frame) or highlighted (light, yellow frame).
answer() {
  "$C" -size 240x50 xc:'#304060' -fill none -stroke '#607090' -strokewidth 3 -draw 'rectangle 1,1 238,48' \
    -stroke none -fill '#d0d8e8' -font "$F" -pointsize 26 -gravity center -annotate +0+0 "$2" -depth 8 "PNG24:$1.png"
  "$C" -size 240x50 xc:'#5070b0' -fill none -stroke '#ffe060' -strokewidth 3 -draw 'rectangle 1,1 238,48' \
    -stroke none -fill white -font "$F" -pointsize 26 -gravity center -annotate +0+0 "$2" -depth 8 "PNG24:${1}h.png"
}
# A 110 x 110 picture button: a shape on a background, and its highlighted
# look (lighter, with a white frame).
button() {
  local name=$1 bg=$2 fg=$3 bg_on=$4 fg_on=$5 shape=$6 cut=${7:-}
  "$C" -size 110x110 "xc:$bg" -fill "$fg" -draw "$shape" ${cut:+-fill "$bg" -draw "$cut"} -depth 8 "PNG24:$name.png"
  "$C" -size 110x110 "xc:$bg_on" -fill "$fg_on" -draw "$shape" ${cut:+-fill "$bg_on" -draw "$cut"} \
    -fill none -stroke '#ffffff' -strokewidth 6 -draw 'rectangle 3,3 106,106' -depth 8 "PNG24:${name}h.png"
}
panel q_panel.png "どこへ行きますか？"
panel b_panel.png "ひとつ選んでください"
panel h_panel.png "流れ星！ 3秒以内に！"
answer q_answer1 "森へ行く"
answer q_answer2 "海へ行く"
answer q_answer3 "町へ行く"
answer h_catch "つかまえる"
button b_sun '#305080' '#ff9020' '#4878b8' '#ffb040' 'circle 55,55 55,22'
button b_moon '#203048' '#f0e8a0' '#384870' '#fff8c0' 'circle 55,55 55,22' 'circle 70,45 70,17'
button b_star '#302050' '#ffe040' '#503880' '#fff080' 'polygon 55,12 66,42 98,42 72,62 82,94 55,74 28,94 38,62 12,42 44,42'
button b_heart '#502030' '#e03050' '#803048' '#ff5070' 'circle 38,42 38,22 circle 72,42 72,22 polygon 19,50 55,92 91,50'
