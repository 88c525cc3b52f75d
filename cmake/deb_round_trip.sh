#!/bin/sh
# Installs the zebtools package on this machine with dpkg, checks that it
# works from /usr, and removes it again, checking that nothing of it is
# left. Changes the system, so it is run by hand, as root, on a machine
# where zebtools is not installed otherwise:
#
#   cmake/deb_round_trip.sh BUILD_DIR
#
# It makes the package from BUILD_DIR with cpack into a temporary directory.

build=${1:?usage: deb_round_trip.sh BUILD_DIR}
failures=0

fail() {
  echo "FAIL: $*"
  failures=$((failures + 1))
}

if [ "$(id -u)" != 0 ]; then
  echo "deb_round_trip.sh: dpkg -i needs root" >&2
  exit 2
fi
if dpkg-query -W -f '${db:Status-Abbrev}' zebtools 2>/dev/null | grep -q '^.i'; then
  echo "deb_round_trip.sh: zebtools is installed already; remove it first" >&2
  exit 2
fi

work=$(mktemp -d) || exit 1
trap 'rm -rf "$work"' EXIT
cpack --config "$build/CPackConfig.cmake" -B "$work" >"$work/cpack.log" 2>&1 || {
  cat "$work/cpack.log"
  exit 1
}
deb=$(ls "$work"/zebtools_*.deb)

echo "== dpkg -i $(basename "$deb")"
dpkg -i "$deb" || exit 1
dpkg -L zebtools >"$work/files"

[ -x /usr/sbin/zeb_init ] || fail "/usr/sbin/zeb_init is missing"
out=$(PATH=/usr/sbin:/usr/bin:/bin kavd run -- zeb_init kav0 2>&1; echo "status $?")
expected=$(printf 'port=kav0 speed=9600, mode=fdx, loopback=no, nrzi=no, mtu=1600, mru=1600,\n\ttxc=baud, rxc=rxc, txd=txd, rxd=rxd, signal=no.\nstatus 0\n')
[ "$out" = "$expected" ] || fail "kavd run -- zeb_init kav0 printed '$out'"
echo "$out"
out=$(PATH=/usr/sbin:/usr/bin:/bin kavd run -- sh -c 'command -v zeb_init')
[ "$out" = /usr/sbin/zeb_init ] || fail "kavd run found zeb_init at '$out'"
page=$(man -w zeb_init 2>&1)
[ "$page" = /usr/share/man/man8/zeb_init.8 ] || fail "man -w zeb_init gives '$page'"
echo "man -w zeb_init: $page"
reg=$(bash -c '. /usr/share/bash-completion/completions/zeb_init && complete -p zeb_init')
[ "$reg" = "complete -F _zeb_init zeb_init" ] || fail "completion for zeb_init: '$reg'"
out=$(PATH=/usr/sbin:/usr/bin:/bin kavd run -- sh /usr/share/zebtools/tour-steps 2>&1)
case $out in *"port=kav0 speed=64000"*) ;; *) fail "the installed tour: $out" ;; esac

echo "== dpkg -r zebtools"
dpkg -r zebtools || exit 1
status=$(dpkg-query -W -f '${db:Status-Abbrev}' zebtools 2>/dev/null)
case $status in "" | un*) ;; *) fail "after dpkg -r the package's status is '$status'" ;; esac
# Every file of the package is gone, and every directory only it used.
while IFS= read -r path; do
  [ "$path" = /. ] && continue
  if [ -d "$path" ]; then
    case $path in
      /usr/share/zebtools | /usr/share/doc/zebtools) fail "directory $path is left" ;;
    esac
  elif [ -e "$path" ] || [ -L "$path" ]; then
    fail "$path is left"
  fi
done <"$work/files"
[ -e /usr/sbin/zeb_init ] && fail "/usr/sbin/zeb_init is left"

if [ "$failures" -gt 0 ]; then
  echo "$failures failures"
  exit 1
fi
echo "zebtools installed, worked and was removed cleanly"
