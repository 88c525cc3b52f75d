#!/bin/sh
# Installs the build into a fresh prefix and checks the installed copy on
# its own, with nothing of the build tree on PATH: the tools in sbin, kavd
# and sdlc_send in bin, the man pages (compressed), the completions, the
# tour and the documents in place, kavd run finding the installed tools, and
# (run as root, with setpriv) the tour working for an ordinary user.
#
# Usage: install_test.sh SOURCE_DIR BUILD_DIR "PROGRAM..."
# CMAKE names the cmake program to install with (default: cmake on PATH).

src=$1
build=$2
programs=$3
failures=0

fail() {
  echo "FAIL: $*"
  failures=$((failures + 1))
}

prefix=$(mktemp -d) || exit 1
trap 'rm -rf "$prefix"' EXIT
if ! "${CMAKE:-cmake}" --install "$build" --prefix "$prefix" >"$prefix.log" 2>&1; then
  cat "$prefix.log"
  rm -f "$prefix.log"
  echo "FAIL: cmake --install"
  exit 1
fi
rm -f "$prefix.log"
sbin=$prefix/sbin
bin=$prefix/bin
export PATH=/usr/bin:/bin

# sbin holds exactly the tools built, bin the other programs.
# shellcheck disable=SC2086  # the list splits into its names
tools=$(printf '%s\n' $programs | grep '^zeb_' | sort)
# shellcheck disable=SC2086
others=$(printf '%s\n' $programs | grep -v '^zeb_' | sort)
listing() { [ -d "$1" ] && (cd "$1" && for f in *; do echo "$f"; done | sort); }
got=$(listing "$sbin")
[ "$got" = "$tools" ] || fail "sbin holds '$(echo "$got" | tr '\n' ' ')', expected '$(echo "$tools" | tr '\n' ' ')'"
got=$(listing "$bin")
[ "$got" = "$others" ] || fail "bin holds '$(echo "$got" | tr '\n' ' ')', expected '$(echo "$others" | tr '\n' ' ')'"
for p in $tools; do
  [ -x "$sbin/$p" ] || fail "$sbin/$p is not executable"
done
for p in $others; do
  [ -x "$bin/$p" ] || fail "$bin/$p is not executable"
done

# Every man page of docs/, compressed in its section, and man finds it.
for page in "$src"/docs/*.[18]; do
  name=$(basename "$page")
  installed=$prefix/share/man/man${name##*.}/$name.gz
  gzip -dc "$installed" 2>/dev/null | cmp -s "$page" - || fail "man page $name not installed as $installed"
done
if command -v man >/dev/null 2>&1 && [ -e "$src/docs/zeb_init.8" ]; then
  found=$(MANPATH=$prefix/share/man man -w zeb_init 2>&1)
  [ "$found" = "$prefix/share/man/man8/zeb_init.8.gz" ] || fail "man -w zeb_init gives '$found'"
fi

# One completion file per tool, the one of completion/.
for p in $programs; do
  case $p in zeb_*)
    cmp -s "$src/completion/zebtools" "$prefix/share/bash-completion/completions/$p" ||
      fail "completion for $p not installed"
  esac
done

cmp -s "$src/scripts/tour-steps" "$prefix/share/zebtools/tour-steps" || fail "tour steps not installed"
[ -x "$prefix/share/zebtools/tour-steps" ] || fail "the tour steps are not executable"
doc=$prefix/share/doc/zebtools
cmp -s "$src/README.md" "$doc/README.md" || fail "README not installed"
gzip -dc "$doc/changelog.gz" 2>/dev/null | cmp -s "$src/packaging/changelog" - || fail "changelog.gz not installed"
# The copyright file carries the licence's terms, word for word.
# (There each line is indented by one space and an empty line is " .".)
terms() { sed -n '/^Redistribution/,$p' | sed '/^$/d'; }
license=$(terms <"$src/LICENSE")
if [ -z "$license" ] || [ "$(sed 's/^ //; /^\.$/d' "$doc/copyright" | terms)" != "$license" ]; then
  fail "the copyright file lacks the licence's terms"
fi
grep -q '^License: BSD-2-Clause$' "$doc/copyright" || fail "the copyright file names no BSD-2-Clause licence"

case " $programs " in *" kavd "*) ;; *)
  echo "kavd is not built: the installed copy cannot be run"
  exit $((failures > 0))
esac

# kavd run puts its bin and the sbin beside it first on PATH: the command
# finds the installed programs.
out=$("$bin/kavd" run -- sh -c 'command -v zeb_init; command -v sdlc_send' 2>&1)
[ "$out" = "$sbin/zeb_init
$bin/sdlc_send" ] || fail "kavd run finds zeb_init and sdlc_send at '$out'"

# The settings report of a fresh card, from the installed copy.
expected=$(printf 'port=kav0 speed=9600, mode=fdx, loopback=no, nrzi=no, mtu=1600, mru=1600,\n\ttxc=baud, rxc=rxc, txd=txd, rxd=rxd, signal=no.\nstatus 0\n')
out=$("$bin/kavd" run -- zeb_init kav0 2>"$prefix/stderr"; echo "status $?")
[ "$out" = "$expected" ] || fail "installed kavd run -- zeb_init kav0 printed '$out'"
[ -s "$prefix/stderr" ] && fail "installed zeb_init kav0 wrote on stderr: $(cat "$prefix/stderr")"

# The README's tour runs from the installed copy as from the build tree: the
# same commands with the same exit statuses (the figures of a loop test or
# a talking far end vary from run to run).
steps() { grep -E '^(\$ |\(exit status )'; }
tour=$("$bin/kavd" run -- sh "$prefix/share/zebtools/tour-steps" 2>&1; echo "status $?")
ref=$("$build/bin/kavd" run -- sh "$src/scripts/tour-steps" 2>&1; echo "status $?")
[ "$(printf '%s\n' "$tour" | steps)" = "$(printf '%s\n' "$ref" | steps)" ] ||
  fail "the installed tour differs from the build tree's:
$tour
--- build tree:
$ref"
case $tour in *"
\$ zeb_init kav0
port=kav0 speed=9600,"*) ;; *) fail "the installed tour did not show zeb_init kav0: $tour" ;; esac
case $tour in *"status 0") ;; *) fail "the installed tour did not end with status 0" ;; esac

# An ordinary user, whose PATH has no sbin, runs the installed tour the
# same way (as root, this checks it as nobody; other users run it above).
if [ "$(id -u)" = 0 ] && command -v setpriv >/dev/null 2>&1 && id nobody >/dev/null 2>&1; then
  chmod 755 "$prefix"
  user_tour=$(cd / && setpriv --reuid=nobody --regid="$(id -g nobody)" --clear-groups \
    env -i PATH="$bin:/usr/bin:/bin" HOME=/nonexistent TMPDIR=/tmp \
    kavd run -- sh "$prefix/share/zebtools/tour-steps" 2>&1; echo "status $?")
  [ "$(printf '%s\n' "$user_tour" | steps)" = "$(printf '%s\n' "$ref" | steps)" ] ||
    fail "the installed tour as nobody differs from the build tree's:
$user_tour"
fi

if [ "$failures" -gt 0 ]; then
  echo "$failures failures"
  exit 1
fi
echo "the installed copy works"
