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
echo "No display found: playing the sample game headless for 3300 frames, clicking at its title, its messages, its menu and its click map, to ending A and back to the title."
"$kove" --headless --frames 3300 --input demo/run.input --audio-out "$out/sound.wav" \
  --shot 70:"$out/frame0070.png" --shot 171:"$out/frame0171.png" --shot 201:"$out/frame0201.png" \
  --shot 361:"$out/frame0361.png" --shot 551:"$out/frame0551.png" \
  --shot 743:"$out/frame0743.png" --shot 803:"$out/frame0803.png" \
  --shot 983:"$out/frame0983.png" --shot 1103:"$out/frame1103.png" \
  --shot 1163:"$out/frame1163.png" --shot 1282:"$out/frame1282.png" \
  --shot 1693:"$out/frame1693.png" --shot 1923:"$out/frame1923.png" \
  --shot 2258:"$out/frame2258.png" --shot 2373:"$out/frame2373.png" \
  --shot 2528:"$out/frame2528.png" --shot 2661:"$out/frame2661.png" \
  --shot 2749:"$out/frame2749.png" --shot 2891:"$out/frame2891.png" \
  --shot 2961:"$out/frame2961.png" \
  --shot 3060:"$out/frame3060.png" --shot 3250:"$out/frame3250.png"
echo "Screenshots and the sound (sound.wav) written to $(cd "$out" && pwd):"
ls -1 "$out"/frame*.png "$out"/sound.wav | sed 's/^/  /'
