#!/bin/sh
# Installs the zebtools package on this machine with dpkg, checks that it
# works from /usr, for root and for an ordinary user, and removes it again,
# checking that nothing of it is left. Changes the system, so it is run by
# hand, as root, on a machine where zebtools is not installed otherwise:
#
#   cmake/deb_round_trip.sh BUILD_DIR
#
# It makes the package from BUILD_DIR with cpack into a temporary directory.
# Where lintian is installed, the package must give it no error and no
# warning; where mandoc is, the installed man pages must pass its lint
# (scripts/install-deps installs both). The ordinary user is nobody, run
# through setpriv, with a user's PATH (no sbin).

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

if command -v lintian >/dev/null 2>&1; then
  echo "== lintian $(basename "$deb")"
  lintian --fail-on error,warning "$deb" 2>&1 | grep -v 'root privileges' | tee "$work/lintian.log"
  [ -s "$work/lintian.log" ] && fail "lintian reports the lines above"
else
  echo "lintian is not installed: the package is not linted"
fi

echo "== dpkg -i $(basename "$deb")"
dpkg -i "$deb" || exit 1
dpkg -L zebtools >"$work/files"

[ -x /usr/sbin/zeb_init ] || fail "/usr/sbin/zeb_init is missing"
[ -x /usr/bin/kavd ] || fail "/usr/bin/kavd is missing"
[ -x /usr/bin/sdlc_send ] || fail "/usr/bin/sdlc_send is missing"
out=$(PATH=/usr/bin:/bin kavd run -- zeb_init kav0 2>&1; echo "status $?")
expected=$(printf 'port=kav0 speed=9600, mode=fdx, loopback=no, nrzi=no, mtu=1600, mru=1600,\n\ttxc=baud, rxc=rxc, txd=txd, rxd=rxd, signal=no.\nstatus 0\n')
[ "$out" = "$expected" ] || fail "kavd run -- zeb_init kav0 printed '$out'"
echo "$out"
out=$(PATH=/usr/bin:/bin kavd run -- sh -c 'command -v zeb_init')
[ "$out" = /usr/sbin/zeb_init ] || fail "kavd run found zeb_init at '$out'"
page=$(man -w zeb_init 2>&1)
[ "$page" = /usr/share/man/man8/zeb_init.8.gz ] || fail "man -w zeb_init gives '$page'"
echo "man -w zeb_init: $page"
page=$(man -w sdlc_send 2>&1)
[ "$page" = /usr/share/man/man1/sdlc_send.1.gz ] || fail "man -w sdlc_send gives '$page'"
if command -v mandoc >/dev/null 2>&1; then
  echo "== mandoc -Tlint on the installed man pages"
  grep '^/usr/share/man/man./.*\.gz$' "$work/files" >"$work/pages"
  [ -s "$work/pages" ] || fail "the package has no man pages"
  while IFS= read -r p; do
    lint=$(mandoc -Tlint -Wall "$p" 2>&1)
    [ -z "$lint" ] || fail "mandoc -Tlint $p: $lint"
  done <"$work/pages"
else
  echo "mandoc is not installed: the man pages are not linted"
fi
reg=$(bash -c '. /usr/share/bash-completion/completions/zeb_init && complete -p zeb_init')
[ "$reg" = "complete -F _zeb_init zeb_init" ] || fail "completion for zeb_init: '$reg'"
out=$(PATH=/usr/bin:/bin kavd run -- sh /usr/share/zebtools/tour-steps 2>&1)
case $out in *"port=kav0 speed=64000"*) ;; *) fail "the installed tour: $out" ;; esac

# An ordinary user: the tour as the README gives it, and completion in a
# login shell, loaded by bash-completion or, where it is missing, by the
# package's profile hook.
as_user() {
  (cd / && setpriv --reuid=nobody --regid="$(id -g nobody)" --clear-groups \
    env -i PATH=/usr/local/bin:/usr/bin:/bin HOME=/nonexistent TERM=dumb "$@")
}
if command -v setpriv >/dev/null 2>&1 && id nobody >/dev/null 2>&1; then
  echo "== as nobody: kavd run -- /usr/share/zebtools/tour-steps"
  out=$(as_user kavd run -- /usr/share/zebtools/tour-steps 2>&1; echo "status $?")
  case $out in *"port=kav0 speed=64000"*"status 0") ;; *) fail "the installed tour as nobody: $out" ;; esac
  # What the shell has for zeb_stat, and its answer to "zeb_init kav0 nrz<TAB>".
  # shellcheck disable=SC2016  # expanded by the bash that is asked
  ask='complete -p zeb_stat; COMP_WORDS=(zeb_init kav0 nrz); COMP_CWORD=2; _zeb_init; echo "${COMPREPLY[*]}"'
  if [ -r /usr/share/bash-completion/bash_completion ]; then
    how="bash-completion"
    reg=$(as_user bash -c ". /usr/share/bash-completion/bash_completion; __load_completion zeb_stat; $ask" 2>&1)
  else
    how="the profile hook (no bash-completion)"
    reg=$(as_user bash -lic "$ask" 2>/dev/null)
  fi
  echo "completion through $how: $reg"
  [ "$reg" = "complete -F _zeb_stat zeb_stat
nrzi=" ] || fail "completion through $how: '$reg'"
else
  echo "no setpriv or no user nobody: not checked as an ordinary user"
fi

echo "== dpkg -r zebtools"
dpkg -r zebtools || exit 1
status=$(dpkg-query -W -f '${db:Status-Abbrev}' zebtools 2>/dev/null)
case $status in "" | un* | rc*) ;; *) fail "after dpkg -r the package's status is '$status'" ;; esac
# Every file of the package is gone but the conffile, and every directory
# only it used; purging takes the conffile.
while IFS= read -r path; do
  [ "$path" = /. ] && continue
  [ "$path" = /etc/profile.d/zebtools.sh ] && continue
  if [ -d "$path" ]; then
    case $path in
      /usr/share/zebtools | /usr/share/doc/zebtools) fail "directory $path is left" ;;
    esac
  elif [ -e "$path" ] || [ -L "$path" ]; then
    fail "$path is left"
  fi
done <"$work/files"
[ -e /usr/sbin/zeb_init ] && fail "/usr/sbin/zeb_init is left"
echo "== dpkg -P zebtools"
dpkg -P zebtools || exit 1
[ -e /etc/profile.d/zebtools.sh ] && fail "/etc/profile.d/zebtools.sh is left after purging"

if [ "$failures" -gt 0 ]; then
  echo "$failures failures"
  exit 1
fi
echo "zebtools installed, worked and was removed cleanly"
