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

# A package lock held by another package manager is waited for: the stand-in
# apt-get fails twice as a held lock does, then succeeds.
apt_stub=$shim/qrz-apt-stub
cat >"$apt_stub" <<'STUB'
#!/bin/bash
n=$(cat "$QRZ_STUB_COUNT" 2>/dev/null || echo 0); echo $((n + 1)) >"$QRZ_STUB_COUNT"
if [ "$n" -lt 2 ]; then echo "E: Could not get lock /var/lib/apt/lists/lock. It is held by process 1 (apt-get)"; exit 100; fi
case "$*" in *DPkg::Lock::Timeout=*) echo "stub: installed $*"; exit 0;; *) echo "stub: no lock time-out"; exit 1;; esac
STUB
chmod +x "$apt_stub"
check "a held package lock is waited for, then the install goes on" \
  "export QRZ_STUB_COUNT=$shim/count QRZ_APT_GET=$apt_stub QRZ_APT_LOCK_WAIT=0; source tools/deps.sh;
   out=\$(qrz_apt_get install -y x); echo \"\$out\" | grep -q 'waiting for it (try 2)' && echo \"\$out\" | grep -q 'stub: installed'"
check "a failure that is not the lock is not retried" \
  "export QRZ_APT_GET=false QRZ_APT_LOCK_WAIT=0; source tools/deps.sh; ! qrz_apt_get update"

# The demo data is made again only when mkdemo or the content changed.
demo=$shim/demo-case
mkdir -p "$demo/content" "$demo/exe/Controllers"
echo layout >"$demo/content/a.gui"
printf '#!/bin/sh\necho run >>"%s/runs"\n' "$demo" >"$demo/mkdemo"
chmod +x "$demo/mkdemo"
check "the demo data is made once, then again after a content change" \
  "source tools/deps.sh; d=$demo; qrz_make_demo \$d/mkdemo \$d/out \$d/exe \$d/content >/dev/null;
   qrz_make_demo \$d/mkdemo \$d/out \$d/exe \$d/content | grep -q 'up to date';
   [ \$(wc -l <\$d/runs) -eq 1 ]; echo changed >>\$d/content/a.gui;
   qrz_make_demo \$d/mkdemo \$d/out \$d/exe \$d/content >/dev/null; [ \$(wc -l <\$d/runs) -eq 2 ]"
exit $fail
