#!/usr/bin/env bash
# Draws the program's built-in pictures with ImageMagick into OUT/app_resources
# and OUT/customization, where the resource bundles take them from.
# Usage: draw_pictures.sh OUT
set -euo pipefail
out=$1
app=$out/app_resources
cust=$out/customization
wiz=$out/wizard
mkdir -p "$app" "$cust" "$wiz"

# icon FILE SIZE DRAW...: a transparent square with the drawing on it.
icon() {
  local file=$1 size=$2
  shift 2
  convert -size "${size}x${size}" xc:none -strokewidth 1 "$@" "PNG32:$file"
}

# Toolbar and menu pictures, 32 px.
icon "$app/play.png" 32 -fill '#2e9e3b' -stroke '#1d6b27' -draw 'polygon 9,5 27,16 9,27'
icon "$app/stop.png" 32 -fill '#c8322b' -stroke '#8a1f1a' -draw 'roundrectangle 7,7 25,25 3,3'
icon "$app/settings.png" 32 -fill '#5a6b7d' -stroke '#34404c' -draw 'circle 16,16 16,4' \
  -fill white -draw 'circle 16,16 16,11'
icon "$app/settings_wizard.png" 32 -fill '#5a6b7d' -stroke '#34404c' -draw 'circle 13,19 13,9' \
  -fill white -draw 'circle 13,19 13,15' -fill '#f2c12e' -stroke '#b08a14' -draw 'polygon 25,2 27,8 31,8 28,11 29,16 25,13 21,16 22,11 19,8 23,8'
icon "$app/info.png" 32 -fill '#3a78c2' -stroke '#24528a' -draw 'circle 16,16 16,3' \
  -fill white -stroke white -draw 'rectangle 14,13 18,25' -draw 'circle 16,8 16,10'
icon "$app/exit.png" 32 -fill none -stroke '#c8322b' -strokewidth 3 -draw 'arc 5,6 27,28 -60,240' \
  -draw 'line 16,3 16,15'
icon "$app/debug.png" 32 -fill '#7a5a2e' -stroke '#4d3819' -draw 'ellipse 16,18 8,10 0,360' \
  -draw 'line 4,12 9,15' -draw 'line 28,12 23,15' -draw 'line 4,24 9,22' -draw 'line 28,24 23,22'
icon "$app/add-device.png" 32 -fill '#2e9e3b' -stroke '#1d6b27' -draw 'rectangle 13,4 19,28' \
  -draw 'rectangle 4,13 28,19'
icon "$app/update.png" 32 -fill '#2e9e3b' -stroke '#1d6b27' -draw 'circle 16,16 16,3' \
  -fill none -stroke white -strokewidth 3 -draw 'polyline 9,16 14,21 23,11'
icon "$app/update-important.png" 32 -fill '#e8901c' -stroke '#a86410' -draw 'circle 16,16 16,3' \
  -fill white -stroke white -draw 'rectangle 14,8 18,19' -draw 'circle 16,24 16,26'
icon "$app/update-error.png" 32 -fill '#8d949b' -stroke '#5d6268' -draw 'circle 16,16 16,3' \
  -fill none -stroke white -strokewidth 3 -draw 'arc 11,8 21,17 180,40' -draw 'line 16,17 16,20' \
  -fill white -draw 'circle 16,25 16,26'
icon "$app/warning.png" 64 -fill '#f2c12e' -stroke '#b08a14' -strokewidth 2 -draw 'polygon 32,4 61,58 3,58' \
  -fill black -stroke black -draw 'rectangle 29,20 35,42' -draw 'circle 32,50 32,53'
for name in right down; do
  if [ $name = right ]; then shape='polygon 5,3 12,8 5,13'; else shape='polygon 3,5 13,5 8,12'; fi
  icon "$app/arrow-$name.png" 16 -fill '#5a6b7d' -stroke none -draw "$shape"
  icon "$app/arrow-$name-hover.png" 16 -fill '#3a78c2' -stroke none -draw "$shape"
done

# Roster pictures, 16 px.
camera() {  # camera FILE BODY LENS
  icon "$1" 16 -fill "$2" -stroke '#2b2b2b' -draw 'roundrectangle 1,4 11,12 2,2' \
    -draw 'polygon 11,6 15,4 15,12 11,10' -fill "$3" -draw 'circle 6,8 6,6'
}
camera "$app/ipcam_group.png" '#5a6b7d' white
camera "$app/ipcam_add.png" '#2e9e3b' white
camera "$app/ipcam_delete.png" '#b0b4b8' '#e0e0e0'
camera "$app/ipcam_disabled.png" '#d8d8d8' '#f0f0f0'
camera "$app/ipcam_error.png" '#c8322b' white
dvr() {  # dvr FILE BODY LIGHT
  icon "$1" 16 -fill "$2" -stroke '#2b2b2b' -draw 'roundrectangle 0,4 15,12 2,2' \
    -fill "$3" -stroke none -draw 'rectangle 10,7 13,9'
}
dvr "$app/dvr.png" '#5a6b7d' '#9fd3ff'
dvr "$app/dvr_plus.png" '#2e9e3b' '#c6ffc6'
dvr "$app/dvr_minus.png" '#b0b4b8' '#e0e0e0'
webcam() {  # webcam FILE BODY RING
  icon "$1" 16 -fill "$2" -stroke '#2b2b2b' -draw 'circle 8,7 8,1' -fill "$3" -draw 'circle 8,7 8,4' \
    -fill "$2" -draw 'rectangle 4,13 12,15'
}
webcam "$app/webcam_group.png" '#5a6b7d' white
webcam "$app/webcam_add.png" '#2e9e3b' white
webcam "$app/webcam_delete.png" '#b0b4b8' '#e0e0e0'
webcam "$app/webcam_add_removed.png" '#9dcfa3' '#f0f0f0'
webcam "$app/webcam_delete_removed.png" '#dcdcdc' '#f4f4f4'
webcam "$app/webcam_error.png" '#c8322b' white
icon "$app/microphone_group.png" 16 -fill '#5a6b7d' -stroke '#2b2b2b' -draw 'roundrectangle 5,1 11,10 3,3' \
  -fill none -draw 'arc 3,5 13,13 0,180' -draw 'line 8,13 8,15'

# Device settings pictures: the preview eye, the update arrows (24 px) and
# the chain of synchronous URL editing, whole and broken (24 px).
icon "$app/preview.png" 16 -fill white -stroke '#2b2b2b' -draw 'ellipse 8,8 7,4 0,360' \
  -fill '#3a78c2' -draw 'circle 8,8 8,6'
icon "$app/update_configuration.png" 24 -fill none -stroke '#2e9e3b' -strokewidth 3 -draw 'arc 4,4 20,20 200,340' \
  -draw 'arc 4,4 20,20 20,160' -fill '#2e9e3b' -stroke none -draw 'polygon 17,1 22,7 15,8' -draw 'polygon 7,23 2,17 9,16'
# The event monitor's clear button: a broom (16 px).
icon "$app/clean.png" 16 -fill '#b08a14' -stroke '#7a5f0e' -draw 'line 12,1 7,9' \
  -fill '#f2c12e' -draw 'polygon 4,8 10,11 7,15 1,13'
# The hardware acceleration group's "configured" tick (16 px).
icon "$app/added-device.png" 16 -fill none -stroke '#2e9e3b' -strokewidth 3 -draw 'polyline 3,8 7,12 13,4'
icon "$app/link.png" 24 -fill none -stroke '#5a6b7d' -strokewidth 3 -draw 'roundrectangle 2,8 13,16 4,4' \
  -draw 'roundrectangle 11,8 22,16 4,4'
icon "$app/unlink.png" 24 -fill none -stroke '#b0b4b8' -strokewidth 3 -draw 'roundrectangle 1,8 10,16 4,4' \
  -draw 'roundrectangle 14,8 23,16 4,4'

# The device lookup's reload button (32 px).
icon "$app/reload.png" 32 -fill none -stroke '#3a78c2' -strokewidth 3 -draw 'arc 5,5 27,27 30,330' \
  -fill '#3a78c2' -stroke none -draw 'polygon 22,3 29,11 20,13'

# The device kinds of the wizard's camera list and the device lookup: a
# webcam, an IP camera, a DVR/NVR and a device of unknown kind, in black.
wicon() {  # wicon FILE WIDTH HEIGHT DRAW...
  local file=$1 w=$2 h=$3
  shift 3
  convert -size "${w}x${h}" xc:none -strokewidth 1 "$@" "PNG32:$file"
}
wicon "$wiz/web_camera_black_14x14px.png" 14 14 -fill black -stroke none -draw 'circle 7,6 7,1' \
  -fill white -draw 'circle 7,6 7,4' -fill black -draw 'rectangle 3,12 11,13'
wicon "$wiz/ip_camera_black_14x14px.png" 14 14 -fill black -stroke none -draw 'roundrectangle 0,3 9,11 2,2' \
  -draw 'polygon 9,5 13,3 13,11 9,9' -fill white -draw 'circle 5,7 5,5'
wicon "$wiz/dvr_black_16x14px.png" 16 14 -fill black -stroke none -draw 'roundrectangle 0,3 15,11 2,2' \
  -fill white -draw 'rectangle 10,6 13,8'
wicon "$wiz/question.png" 14 14 -fill black -stroke none -draw 'circle 7,7 7,0' \
  -fill white -draw 'rectangle 6,9 8,11' -fill none -stroke white -strokewidth 2 -draw 'arc 4,2 10,8 180,60'

# The busy animation: eight dots, one of them dark, going round.
frames=()
for i in 0 1 2 3 4 5 6 7; do
  args=()
  for d in 0 1 2 3 4 5 6 7; do
    angle=$(( (d * 45) ))
    x=$(awk -v a=$angle 'BEGIN { printf "%d", 16 + 11 * cos(a * 3.14159265 / 180) }')
    y=$(awk -v a=$angle 'BEGIN { printf "%d", 16 + 11 * sin(a * 3.14159265 / 180) }')
    shade=$(( (d - i + 8) % 8 ))
    grey=$(( 60 + shade * 24 ))
    args+=(-fill "rgb($grey,$grey,$grey)" -draw "circle $x,$y $((x + 3)),$y")
  done
  frame=$out/progress_$i.png
  convert -size 32x32 xc:none -stroke none "${args[@]}" "PNG32:$frame"
  frames+=("$frame")
done
convert -delay 10 -loop 0 -dispose background "${frames[@]}" "$app/animated_progress.gif"
convert -delay 10 -loop 0 -dispose background "${frames[@]}" -resize 16x16 "$wiz/spinner.gif"
rm -f "${frames[@]}"

# The ONVIF events editor: the update arrows turning (16 px, eight frames)
# and the "done" tick of its message box (32 px).
frames=()
for i in 0 1 2 3 4 5 6 7; do
  frame=$out/update_$i.png
  convert -size 16x16 xc:none -fill none -stroke '#2e9e3b' -strokewidth 2 \
    -draw "arc 2,2 14,14 $((i * 45 + 200)),$((i * 45 + 340))" -draw "arc 2,2 14,14 $((i * 45 + 20)),$((i * 45 + 160))" \
    "PNG32:$frame"
  frames+=("$frame")
done
convert -delay 8 -loop 0 -dispose background "${frames[@]}" "$app/update_configuration.gif"
rm -f "${frames[@]}"
icon "$app/okey.png" 32 -fill '#2e9e3b' -stroke '#1d6b27' -draw 'circle 16,16 16,2' \
  -fill none -stroke white -strokewidth 4 -draw 'polyline 9,16 14,21 23,11'

# Schedule legend and record-type buttons, 32 px: the canvas's colours.
icon "$app/rectype_md.png" 32 -fill '#006400' -stroke '#003a00' -draw 'roundrectangle 4,4 28,28 4,4'
icon "$app/rectype_cont.png" 32 -fill '#ff0000' -stroke '#a00000' -draw 'roundrectangle 4,4 28,28 4,4'
icon "$app/rectype_none.png" 32 -fill white -stroke '#808080' -draw 'roundrectangle 4,4 28,28 4,4'

# The PTZ pad over the preview: its ring and the zoom and patrol buttons.
icon "$app/ptz_circle.png" 100 -fill 'rgba(255,255,255,0.8)' -stroke none -draw 'circle 50,50 50,5' \
  -fill 'rgba(39,40,44,0.4)' -draw 'circle 50,50 50,33'
for name in ptz_plus ptz_min iconPatrol; do
  case $name in
    ptz_plus) shape=(-draw 'rectangle 7,12 19,14' -draw 'rectangle 12,7 14,19') ;;
    ptz_min) shape=(-draw 'rectangle 7,12 19,14') ;;
    iconPatrol) shape=(-fill none -strokewidth 2 -draw 'circle 13,13 13,6') ;;
  esac
  icon "$app/${name}.png" 26 -fill '#3a3f48' -stroke '#3a3f48' "${shape[@]}"
  icon "$app/${name}_hover.png" 26 -fill '#3a78c2' -stroke '#3a78c2' "${shape[@]}"
done

# Tray and status bar: the server's state as a phone, 32 px.
phone() {  # phone FILE BODY SCREEN
  icon "$1" 32 -fill "$2" -stroke '#222222' -draw 'roundrectangle 8,2 24,30 3,3' \
    -fill "$3" -stroke none -draw 'rectangle 10,6 22,24' -fill '#222222' -draw 'circle 16,27 16,28'
}
phone "$cust/mobile-phone.png" '#2e9e3b' '#d9f7dc'
phone "$cust/mobile-phone-bw.png" '#8d949b' '#e4e6e8'
phone "$cust/mobile-phone-error.png" '#c8322b' '#fbe0de'
icon "$cust/go-to-personal-cabinet.png" 32 -fill '#3a78c2' -stroke '#24528a' -draw 'circle 16,10 16,4' \
  -draw 'ellipse 16,28 11,9 180,360'
for size in 16 32 48; do
  convert -size 48x48 xc:none -fill '#24528a' -stroke none -draw 'roundrectangle 2,2 45,45 8,8' \
    -fill white -draw 'roundrectangle 9,15 31,33 3,3' -draw 'polygon 31,20 40,14 40,34 31,28' \
    -fill '#2e9e3b' -draw 'circle 20,24 20,20' -resize "${size}x${size}" "PNG32:$cust/koravel_$size.png"
done

# The setup wizard: the header strips' backgrounds, the step marks (white
# for steps done, light blue for steps to come), the header icons, the
# welcome page's tiles and the pages' pictures.
cwiz=$out/customization_wizard
mkdir -p "$cwiz"
convert -size 625x120 gradient:'#1f4f8a'-'#3a78c2' "PNG32:$cwiz/server_header.png"
convert -size 625x308 gradient:'#1f4f8a'-'#3a78c2' -fill 'rgba(255,255,255,0.15)' -stroke none \
  -draw 'circle 312,220 312,150' "PNG32:$cwiz/server_header_scheme.png"
for tone in white light_blue; do
  if [ $tone = white ]; then c=white; else c='#9cc3ee'; fi
  n=1
  for name in first second third; do
    dots=()
    for ((k = 0; k < n; k++)); do dots+=(-draw "circle $((9 + k * 4)),13 $((10 + k * 4)),13"); done
    wicon "$wiz/${name}_step_${tone}_26x26px.png" 26 26 -fill none -stroke "$c" -strokewidth 2 -draw 'circle 13,13 13,2' \
      -fill "$c" -stroke none "${dots[@]}"
    n=$((n + 1))
  done
  wicon "$wiz/finish_${tone}_26x26px.png" 26 26 -fill none -stroke "$c" -strokewidth 2 -draw 'circle 13,13 13,2' \
    -draw 'polyline 8,13 12,17 19,9'
  wicon "$wiz/dots_${tone}_18x2px.png" 18 2 -fill "$c" -stroke none -draw 'rectangle 0,0 1,1' \
    -draw 'rectangle 8,0 9,1' -draw 'rectangle 16,0 17,1'
done
frames=()
for i in 0 1 2; do
  frame=$out/dots_$i.png
  convert -size 18x2 xc:none -fill '#9cc3ee' -stroke none -draw 'rectangle 0,0 1,1' -draw 'rectangle 8,0 9,1' \
    -draw 'rectangle 16,0 17,1' -fill white -draw "rectangle $((i * 8)),0 $((i * 8 + 1)),1" "PNG32:$frame"
  frames+=("$frame")
done
convert -delay 30 -loop 0 -dispose background "${frames[@]}" "$wiz/dots_18x2px.gif"
rm -f "${frames[@]}"
hicon() {  # hicon NAME DRAW...: a white 28 px header icon
  local name=$1
  shift
  wicon "$wiz/${name}_28x28px_white.png" 28 28 -fill none -stroke white -strokewidth 2 "$@"
}
hicon cloud -draw 'circle 10,16 10,10' -draw 'circle 18,14 18,7' -draw 'line 6,22 22,22'
hicon new_user -draw 'circle 12,9 12,4' -draw 'arc 3,15 21,33 180,360' -draw 'line 23,6 23,14' -draw 'line 19,10 27,10'
hicon usb -draw 'line 14,3 14,22' -draw 'polyline 14,12 8,8 8,5' -draw 'polyline 14,16 20,12 20,9' -draw 'circle 14,24 14,22'
hicon cameras -draw 'roundrectangle 2,8 18,20 2,2' -draw 'polygon 18,11 26,7 26,21 18,17'
hicon storage -draw 'roundrectangle 4,4 24,12 2,2' -draw 'roundrectangle 4,16 24,24 2,2'
hicon done -draw 'circle 14,14 14,3' -draw 'polyline 8,14 12,18 20,10'
hicon config -draw 'circle 14,14 14,6' -draw 'line 14,1 14,5' -draw 'line 14,23 14,27' -draw 'line 1,14 5,14' \
  -draw 'line 23,14 27,14'
wicon "$wiz/lock_28x28px.png" 28 28 -fill none -stroke '#2e7d32' -strokewidth 2 -draw 'arc 8,3 20,19 180,360' \
  -fill '#2e7d32' -stroke none -draw 'roundrectangle 5,12 23,25 2,2'
wicon "$wiz/config_black_14x14px.png" 14 14 -fill none -stroke black -draw 'circle 7,7 7,3' -draw 'line 7,0 7,2' \
  -draw 'line 7,12 7,14' -draw 'line 0,7 2,7' -draw 'line 12,7 14,7'
tile() {  # tile NAME DRAW...: a 64 px welcome tile
  local name=$1
  shift
  wicon "$wiz/${name}_64x64px.png" 64 64 -fill none -stroke '#3a78c2' -strokewidth 3 "$@"
}
tile hand -draw 'roundrectangle 18,24 46,58 8,8' -draw 'line 24,24 24,8' -draw 'line 32,24 32,6' -draw 'line 40,24 40,10'
tile alerts -draw 'arc 14,10 50,50 180,360' -draw 'line 14,30 14,46' -draw 'line 50,30 50,46' -draw 'line 8,46 56,46' \
  -draw 'circle 32,52 32,56'
tile cloud_storage -draw 'circle 22,32 22,20' -draw 'circle 40,28 40,14' -draw 'line 12,44 52,44' -draw 'line 32,36 32,58'
tile devices -draw 'roundrectangle 6,10 44,38 3,3' -draw 'roundrectangle 40,24 58,56 3,3' -draw 'line 16,48 34,48'
picture() {  # picture NAME COLOUR: a page's picture, 300 x 140
  convert -size 300x140 xc:none -fill "$2" -stroke none -draw 'roundrectangle 110,40 190,100 8,8' \
    -fill white -draw 'rectangle 122,52 178,88' -fill "$2" -draw 'circle 60,70 60,50' -draw 'circle 240,70 240,50' \
    "PNG32:$cwiz/$1"
}
picture cameras_with_cloud.png '#3a78c2'
picture ip_camera_and_web_camera_connection.png '#5a6b7d'
base=server-with-cameras-connection-to-cloud-config
picture "$base.png" '#3a78c2'
picture "$base-sign-in-success.png" '#2e9e3b'
picture "$base-not-success.png" '#c8322b'
picture "$base-list-success.png" '#2e9e3b'
picture "$base-list-not-success.png" '#8d949b'
picture "$base-success.png" '#2e9e3b'
frames=()
for i in 0 1 2 3; do
  frame=$out/config_$i.png
  convert -size 300x140 xc:none -fill '#3a78c2' -stroke none -draw 'roundrectangle 110,40 190,100 8,8' \
    -fill white -draw 'rectangle 122,52 178,88' -fill '#3a78c2' -draw "circle $((70 + i * 40)),20 $((70 + i * 40)),12" \
    "PNG32:$frame"
  frames+=("$frame")
done
convert -delay 20 -loop 0 -dispose background "${frames[@]}" "$cwiz/$base.gif"
rm -f "${frames[@]}"

# The two resource bundles: ":/qnorvik/app_resources/<file>" and
# ":/customization/<file>".
{
  echo '<!DOCTYPE RCC><RCC version="1.0">'
  echo '<qresource prefix="/qnorvik">'
  for f in "$app"/*; do echo "  <file>app_resources/$(basename "$f")</file>"; done
  echo '</qresource>'
  echo '<qresource prefix="/qnorvik/wizard">'
  for f in "$wiz"/*; do echo "  <file alias=\"app_resources/wizard/$(basename "$f")\">wizard/$(basename "$f")</file>"; done
  echo '</qresource>'
  echo '</RCC>'
} > "$out/qnorvik.qrc"
{
  echo '<!DOCTYPE RCC><RCC version="1.0">'
  echo '<qresource prefix="/customization">'
  for f in "$cust"/*; do echo "  <file alias=\"$(basename "$f")\">customization/$(basename "$f")</file>"; done
  echo '</qresource>'
  echo '<qresource prefix="/customization/wizard">'
  for f in "$cwiz"/*; do echo "  <file alias=\"$(basename "$f")\">customization_wizard/$(basename "$f")</file>"; done
  echo '</qresource>'
  echo '</RCC>'
} > "$out/customization.qrc"
