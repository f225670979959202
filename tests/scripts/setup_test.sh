#!/usr/bin/env bash
# scripts/setup.sh against a made-up dpkg and apt: which states of a package
# count as installed, that apt-get waits for the locks of another apt or
# dpkg run, and that the test command's mark skips the check. Nothing real
# is asked or installed: dpkg-query, apt-get and sudo on PATH are fakes.
#
#   tests/scripts/setup_test.sh SOURCE_DIR
set -euo pipefail
setup=$1/scripts/setup.sh
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir "$work/bin"
failures=0
fail() { echo "FAIL: $*" >&2; failures=$((failures + 1)); }

# dpkg-query -W -f=FORMAT NAME...: "NAME STATE" for each name given a state
# in $work/states, and an error for the others, as dpkg-query does.
cat >"$work/bin/dpkg-query" <<'FAKE'
#!/usr/bin/env bash
[ -z "${FAKE_DPKG_REFUSE:-}" ] || { echo "dpkg-query was asked" >&2; exit 3; }
shift 2
status=0
for name in "$@"; do
  state=$(awk -v n="$name" '$1 == n {print $2}' "$FAKE_DIR/states")
  if [ -n "$state" ]; then echo "$name $state"; else echo "dpkg-query: no packages found matching $name" >&2; status=1; fi
done
exit $status
FAKE
# apt-get: logs its words; the first update finds the lists locked.
cat >"$work/bin/apt-get" <<'FAKE'
#!/usr/bin/env bash
echo "$*" >>"$FAKE_DIR/apt.log"
if [[ " $* " == *" update "* ]] && [ ! -e "$FAKE_DIR/updated-once" ]; then
  touch "$FAKE_DIR/updated-once"
  echo "E: Could not get lock /var/lib/apt/lists/lock. It is held by process 1 (apt-get)" >&2
  exit 100
fi
FAKE
printf '#!/bin/sh\nexec "$@"\n' >"$work/bin/sudo"
chmod +x "$work/bin/"*
export FAKE_DIR=$work PATH=$work/bin:$PATH
unset WINKVT_SETUP_CHECKED

# Every package of the list in the state given; the answer is whether it is missing.
mapfile -t wanted < <(sed -n '/^packages=(/,/^)/p' "$setup" | sed '1d;$d' | tr ' ' '\n' | grep .)
[ ${#wanted[@]} -gt 10 ] || fail "the package list was not found in $setup"
for case in installed:present triggers-pending:present triggers-awaited:present half-configured:present \
            unpacked:missing half-installed:missing config-files:missing not-installed:missing unknown:missing; do
  state=${case%:*} expected=${case#*:}
  : >"$work/states"
  for p in "${wanted[@]}"; do
    if [ "$p" = cmake ]; then
      [ "$state" = unknown ] || echo "cmake $state" >>"$work/states"
    else
      echo "$p installed" >>"$work/states"
    fi
  done
  missing=$(bash "$setup" --missing)
  if [ "$expected" = present ] && [ -n "$missing" ]; then fail "$state counts as missing: $missing"; fi
  if [ "$expected" = missing ] && [ "$missing" != cmake ]; then fail "$state: missing is '$missing', not cmake"; fi
done

# cmake missing: the lists are updated, once more after the lock was held,
# then cmake is installed, each waiting for dpkg's lock.
rm -f "$work/apt.log"
bash "$setup" >"$work/out" 2>&1 || fail "setup failed: $(cat "$work/out")"
grep -q '^setup: installing cmake$' "$work/out" || fail "setup did not say what it installs: $(cat "$work/out")"
[ "$(grep -c ' update ' "$work/apt.log")" = 2 ] || fail "update not tried again after the lock: $(cat "$work/apt.log")"
grep -q -- '-o DPkg::Lock::Timeout=600 install -y -qq --no-install-recommends cmake$' "$work/apt.log" ||
  fail "install does not wait for the lock: $(cat "$work/apt.log")"
if grep -v -- '-o DPkg::Lock::Timeout=600' "$work/apt.log"; then fail "an apt-get call without the lock timeout"; fi

# The test command's mark: nothing is asked.
FAKE_DPKG_REFUSE=1 WINKVT_SETUP_CHECKED=1 bash "$setup" || fail "setup asked dpkg although the run had checked"

[ "$failures" -eq 0 ] || exit 1
echo "setup: every case as expected"
