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
rm -f "$out"/frame*.png "$out"/sound.wav
echo "No display found: playing the sample game headless for 3000 frames, clicking at its messages, its menu and its click map."
"$kove" --headless --frames 3000 --input demo/run.input --audio-out "$out/sound.wav" \
  --shot 70:"$out/frame0070.png" --shot 100:"$out/frame0100.png" \
  --shot 260:"$out/frame0260.png" --shot 450:"$out/frame0450.png" \
  --shot 642:"$out/frame0642.png" --shot 702:"$out/frame0702.png" \
  --shot 882:"$out/frame0882.png" --shot 1002:"$out/frame1002.png" \
  --shot 1062:"$out/frame1062.png" --shot 1181:"$out/frame1181.png" \
  --shot 1592:"$out/frame1592.png" --shot 1822:"$out/frame1822.png" \
  --shot 2157:"$out/frame2157.png" --shot 2272:"$out/frame2272.png" \
  --shot 2427:"$out/frame2427.png" --shot 2560:"$out/frame2560.png" \
  --shot 2648:"$out/frame2648.png" --shot 2790:"$out/frame2790.png" \
  --shot 2860:"$out/frame2860.png"
echo "Screenshots and the sound (sound.wav) written to $(cd "$out" && pwd):"
ls -1 "$out"/frame*.png "$out"/sound.wav | sed 's/^/  /'
