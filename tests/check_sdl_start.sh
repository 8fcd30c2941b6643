#!/usr/bin/env bash
# Every start of SDL in the program goes through platform/sdlstart.cpp, which
# makes the settings SDL must have before its first start (it must leave
# SIGINT and SIGTERM to the game).
set -u
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
found=$(grep -rnE '\bSDL_(Init|InitSubSystem|VideoInit|AudioInit)[[:space:]]*\(' \
          --include='*.cpp' --include='*.h' --include='*.c' platform nixa gui cmn Source 2>/dev/null |
        grep -v '^platform/sdlstart\.cpp:')
if [ -n "$found" ]; then
  echo "SDL started outside platform/sdlstart.cpp (use SDLSTART_init):"
  echo "$found"
  exit 1
fi
echo "SDL starts: all through SDLSTART_init"
