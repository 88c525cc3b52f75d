#!/bin/sh
# Installs the build into a fresh prefix and checks the installed copy on
# its own, with nothing of the build tree on PATH: every program in sbin,
# the man pages, the completions and the tour in place, and kavd run finding
# the installed tools.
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
export PATH=/usr/bin:/bin

# sbin holds exactly the programs built.
# shellcheck disable=SC2086  # the list splits into its names
want=$(printf '%s\n' $programs | sort)
got=$(cd "$sbin" && for f in *; do echo "$f"; done | sort)
[ "$got" = "$want" ] || fail "sbin holds '$(echo "$got" | tr '\n' ' ')', expected '$(echo "$want" | tr '\n' ' ')'"
for p in $programs; do
  [ -x "$sbin/$p" ] || fail "$sbin/$p is not executable"
done

# Every man page of docs/, unchanged, and man finds it.
for page in "$src"/docs/*.8; do
  name=$(basename "$page")
  cmp -s "$page" "$prefix/share/man/man8/$name" || fail "man page $name not installed as it is"
done
if command -v man >/dev/null 2>&1 && [ -e "$src/docs/zeb_init.8" ]; then
  found=$(MANPATH=$prefix/share/man man -w zeb_init 2>&1)
  [ "$found" = "$prefix/share/man/man8/zeb_init.8" ] || fail "man -w zeb_init gives '$found'"
fi

# One completion file per tool, the one of completion/.
for p in $programs; do
  case $p in zeb_*)
    cmp -s "$src/completion/zebtools" "$prefix/share/bash-completion/completions/$p" ||
      fail "completion for $p not installed"
  esac
done

cmp -s "$src/scripts/tour-steps" "$prefix/share/zebtools/tour-steps" || fail "tour steps not installed"
cmp -s "$src/README.md" "$prefix/share/doc/zebtools/README.md" || fail "README not installed"

case " $programs " in *" kavd "*) ;; *)
  echo "kavd is not built: the installed copy cannot be run"
  exit $((failures > 0))
esac

# kavd run puts sbin first on PATH: the command finds the installed tools.
out=$("$sbin/kavd" run -- sh -c 'command -v zeb_init' 2>&1)
[ "$out" = "$sbin/zeb_init" ] || fail "kavd run finds zeb_init at '$out'"

# The settings report of a fresh card, from the installed copy.
expected=$(printf 'port=kav0 speed=9600, mode=fdx, loopback=no, nrzi=no, mtu=1600, mru=1600,\n\ttxc=baud, rxc=rxc, txd=txd, rxd=rxd, signal=no.\nstatus 0\n')
out=$("$sbin/kavd" run -- zeb_init kav0 2>"$prefix/stderr"; echo "status $?")
[ "$out" = "$expected" ] || fail "installed kavd run -- zeb_init kav0 printed '$out'"
[ -s "$prefix/stderr" ] && fail "installed zeb_init kav0 wrote on stderr: $(cat "$prefix/stderr")"

# The README's tour runs from the installed copy as from the build tree: the
# same commands with the same exit statuses (the figures of a loop test or
# a talking far end vary from run to run).
steps() { grep -E '^(\$ |\(exit status )'; }
tour=$("$sbin/kavd" run -- sh "$prefix/share/zebtools/tour-steps" 2>&1; echo "status $?")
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

if [ "$failures" -gt 0 ]; then
  echo "$failures failures"
  exit 1
fi
echo "the installed copy works"
