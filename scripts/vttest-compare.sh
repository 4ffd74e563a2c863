#!/usr/bin/env bash
# vttest's screens of menus 1, 2, 3, 6, 8 and 11, shown by the terminal view
# (terminal-demo, left) and by xterm (right) under a private Xvfb, for a person to look at.
#
#   scripts/vttest-compare.sh [OUT_DIR]     (default /tmp/vttest-compare; BUILD_DIR=build)
#
# VTTEST_MENUS="2 11" takes only those menus; VTTEST_PAUSE sets the wait after each key.
# Both terminals run vttest at 80x24 in DejaVu Sans Mono, xterm as a VT220 (the level the
# view answers to, so vttest takes the same paths), and get the same keys. Each step of a
# menu leaves in OUT_DIR:
#   mMENU-STEP.png             the two screens side by side
#   mMENU-STEP-view.txt        the view's screen as text
#   mMENU-STEP-xterm.txt       xterm's screen as text (xterm's print action, which leaves
#                              out lines outside the margins: compare the pictures there)
# and index.txt lists every step with whether the two texts are the same.
# Needs Xvfb, xterm, vttest, xdotool and ImageMagick (scripts/install-deps.sh test), and a
# built terminal-demo.
set -euo pipefail
cd "$(dirname "$0")/.."

build=${BUILD_DIR:-build}
out=${1:-/tmp/vttest-compare}
demo="$build/src/terminal-view/terminal-demo"
font="DejaVu Sans Mono"
pause=${VTTEST_PAUSE:-1.0}

for tool in Xvfb xterm vttest xdotool import convert; do
  if ! command -v "$tool" >/dev/null; then
    echo "vttest-compare: $tool is missing (scripts/install-deps.sh test installs it)" >&2
    exit 1
  fi
done
if [ ! -x "$demo" ]; then
  echo "vttest-compare: $demo is not built (cmake --build $build --target terminal-demo)" >&2
  exit 1
fi

# The keys of each menu, one step each: a number is typed with Return, R is Return alone.
# A screenshot follows every step; steps past a menu's last screen show the menu again.
declare -A steps=(
  [1]="1 R R R R R R R R"
  [2]="2 R R R R R R R R R R R R R R R R"
  [3]="3 8 R 9 R 10 R R R R R R R 11 R R R R R R R 0"
  [6]="6 1 R 2 R R 3 R 4 R 5 R 6 R 7 R R 0"
  [8]="8 R R R R R R R R R R R"
  [11]="11 1 2 1 R R R 2 R R R 3 R R R 4 R R R 0 6 R R R 1 1 R R R 0 0 0 8 7 1 R R R 2 R R R 3 R R R 0 0 0"
)
# VTTEST_MENUS picks some of them.
read -r -a menus <<<"${VTTEST_MENUS:-1 2 3 6 8 11}"

mkdir -p "$out"
rm -f "$out"/m*-*.png "$out"/m*-*.txt "$out/index.txt"
work=$(mktemp -d)

# A display of our own, so nothing of the user's session is touched.
display=
for n in $(seq 140 240); do
  if [ ! -e "/tmp/.X$n-lock" ] && [ ! -e "/tmp/.X11-unix/X$n" ]; then
    display=$n
    break
  fi
done
if [ -z "$display" ]; then
  echo "vttest-compare: no free X display number" >&2
  exit 1
fi
Xvfb ":$display" -screen 0 1400x900x24 -nolisten tcp >"$work/xvfb.log" 2>&1 &
xvfb=$!
terminal=
cleanup() {
  if [ -n "$terminal" ]; then kill "$terminal" 2>/dev/null || true; fi
  kill "$xvfb" 2>/dev/null || true
  wait 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT
export DISPLAY=":$display"
for _ in $(seq 50); do
  [ -e "/tmp/.X11-unix/X$display" ] && break
  sleep 0.1
done

# Starts one terminal running vttest; sets $terminal and $window.
start_terminal() {
  local which=$1
  if [ "$which" = view ]; then
    "$demo" --size 80x24 --font "$font" --font-size 15 --text-file "$work/view.txt" -e vttest \
      >"$work/view.log" 2>&1 &
  else
    xterm -ti vt220 -geometry 80x24+0+0 -fa "$font" -fs 11 -bg black -fg '#e0e0e0' \
      -xrm "XTerm*printerCommand: cat > $work/xterm.txt" -xrm 'XTerm*printAttributes: 0' \
      -xrm 'XTerm*VT100.translations: #override Ctrl Shift <Key>F12: print()' \
      -e vttest >"$work/xterm.log" 2>&1 &
  fi
  terminal=$!
  window=$(xdotool search --sync --onlyvisible --pid "$terminal" 2>/dev/null | head -1)
  xdotool windowmove "$window" 0 0
  xdotool windowfocus --sync "$window" 2>/dev/null || xdotool windowfocus "$window"
  sleep "$pause"
}

send() {
  if [ "$1" = R ]; then
    xdotool key Return
  else
    xdotool type --delay 40 "$1"
    xdotool key Return
  fi
  sleep "$pause"
}

capture() {
  local which=$1 name=$2
  import -window "$window" "$work/$name-$which.png"
  if [ "$which" = view ]; then
    cp "$work/view.txt" "$out/$name-view.txt" 2>/dev/null || : >"$out/$name-view.txt"
  else
    rm -f "$work/xterm.txt"
    xdotool key ctrl+shift+F12
    for _ in $(seq 20); do
      [ -s "$work/xterm.txt" ] && break
      sleep 0.1
    done
    sleep 0.1
    # xterm prints the lines as they stand; the view's file has no trailing blanks.
    sed -e 's/[[:space:]]*$//' "$work/xterm.txt" >"$out/$name-xterm.txt" 2>/dev/null ||
      : >"$out/$name-xterm.txt"
  fi
}

run_menu() {
  local which=$1 menu=$2 step=0
  start_terminal "$which"
  capture "$which" "$(printf 'm%02d-%02d' "$menu" "$step")"
  for key in ${steps[$menu]}; do
    step=$((step + 1))
    send "$key"
    capture "$which" "$(printf 'm%02d-%02d' "$menu" "$step")"
  done
  kill "$terminal" 2>/dev/null || true
  wait "$terminal" 2>/dev/null || true
  terminal=
}

for menu in "${menus[@]}"; do
  echo "vttest-compare: menu $menu" >&2
  run_menu view "$menu"
  run_menu xterm "$menu"
  for shot in "$work"/m"$(printf '%02d' "$menu")"-*-view.png; do
    name=$(basename "$shot" -view.png)
    convert "$shot" -bordercolor gray50 -border 2 \( "$work/$name-xterm.png" -bordercolor gray50 \
      -border 2 \) +append "$out/$name.png"
    # The text the view shows trimmed of the blank rows at its end, as xterm's print is.
    if diff -q <(sed -e :a -e '/^\n*$/{$d;N;ba' -e '}' "$out/$name-view.txt") \
      <(sed -e :a -e '/^\n*$/{$d;N;ba' -e '}' "$out/$name-xterm.txt") >/dev/null; then
      echo "$name  same text" >>"$out/index.txt"
    else
      echo "$name  text differs" >>"$out/index.txt"
    fi
  done
done
echo "vttest-compare: the screens are in $out (index.txt lists them)" >&2
