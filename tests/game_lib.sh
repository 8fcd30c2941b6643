# Sourced by the scripts that run the whole game. The game is two programs
# side by side: `qrz`, the launcher a player starts, and `qrz-game`, the game's
# own program, which the launcher runs (and which also runs on its own).
#   game_program QRZ       the game's own program beside the launcher QRZ
#   game_link QRZ FOLDER   both into FOLDER as qrz and qrz-game (hard links,
#                          copies where a link cannot be made)

game_program() { printf '%s/qrz-game\n' "$(dirname "$1")"; }

game_link() {
  local qrz=$1 to=$2 program
  program=$(game_program "$qrz")
  [ -x "$program" ] || { echo "no game program beside $qrz ($program)"; return 1; }
  ln "$qrz" "$to/qrz" 2>/dev/null || cp "$qrz" "$to/qrz" || return 1
  ln "$program" "$to/qrz-game" 2>/dev/null || cp "$program" "$to/qrz-game"
}
