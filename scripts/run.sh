#!/usr/bin/env bash
# Plays the sample game: in a window when a display is there, otherwise
# headless, writing a few screenshots and saying where they are.
set -euo pipefail
build="${1:-build}"
kove="$build/kove"
if [ -n "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ]; then
  exec "$kove"
fi
out="$build/screenshots"
mkdir -p "$out"
rm -f "$out"/frame*.png
echo "No display found: playing the sample game headless for 2100 frames."
"$kove" --headless --frames 2100 --input demo/run.input \
  --shot 60:"$out/frame0060.png" --shot 120:"$out/frame0120.png" \
  --shot 300:"$out/frame0300.png" --shot 420:"$out/frame0420.png" \
  --shot 480:"$out/frame0480.png" --shot 599:"$out/frame0599.png" \
  --shot 1010:"$out/frame1010.png" --shot 1240:"$out/frame1240.png" \
  --shot 1400:"$out/frame1400.png" --shot 1575:"$out/frame1575.png" \
  --shot 1690:"$out/frame1690.png" --shot 1845:"$out/frame1845.png" \
  --shot 1945:"$out/frame1945.png"
echo "Screenshots written to $(cd "$out" && pwd):"
ls -1 "$out"/frame*.png | sed 's/^/  /'
