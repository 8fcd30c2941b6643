#!/usr/bin/env bash
# The set-up scripts on a fresh machine: sourcing tools/deps.sh under
# `set -euo pipefail` must carry on when ccache (or a package) is missing.
# Runs with a PATH that hides ccache and installs nothing (dry run).
set -uo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
shim=$(mktemp -d)
trap 'rm -rf "$shim"' EXIT
# One ln per folder (a process per file took a minute on two cores); a name
# already linked from an earlier folder keeps that link.
for d in /usr/local/bin /usr/bin /bin; do
  ln -s "$d"/* "$shim/" 2>/dev/null
done
rm -f "$shim/ccache"

fail=0
check() {
  local what=$1 script=$2 out
  out=$(cd "$root" && PATH="$shim" QRZ_DRY_RUN=1 bash -c "set -euo pipefail; $script; echo set-up-carried-on" 2>&1)
  case "$out" in
    *set-up-carried-on*) echo "ok: $what" ;;
    *) echo "FAILED: $what stops the script:"; echo "$out" | tail -5; fail=1 ;;
  esac
}

check "sourcing tools/deps.sh without ccache" 'source tools/deps.sh'
check "no compiler launcher without ccache" 'source tools/deps.sh; [ ${#qrz_launcher[@]} -eq 0 ]'
check "the empty launcher expands under set -u" 'source tools/deps.sh; args=(x "${qrz_launcher[@]}"); [ ${#args[@]} -eq 1 ]'
check "a missing package is reported, not fatal" \
  'source tools/deps.sh; qrz_packages+=(qrz-no-such-package); qrz_install_missing | grep -q "Installing: .*qrz-no-such-package"'
check "the scripts source only tools/deps.sh" \
  '! grep -h -E "^(source|\.) " play.sh test.sh | grep -v -q "tools/deps.sh"'
exit $fail
