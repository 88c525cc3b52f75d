#!/bin/sh
# Makes the Debian package from the build into a fresh directory and checks
# it without installing it: its control fields, that it holds exactly the
# installed files under /usr, and that the programs unpacked from it work.
#
# Usage: package_test.sh SOURCE_DIR BUILD_DIR "PROGRAM..." "EXTRA_DEPENDS..."
# EXTRA_DEPENDS are patterns of packages allowed in Depends beyond the C and
# C++ runtime (the sanitizer runtimes of a sanitizer build). CPACK names the
# cpack program (default: cpack on PATH).

src=$1
build=$2
programs=$3
extra=$4
failures=0

fail() {
  echo "FAIL: $*"
  failures=$((failures + 1))
}

work=$(mktemp -d) || exit 1
trap 'rm -rf "$work"' EXIT
if ! "${CPACK:-cpack}" --config "$build/CPackConfig.cmake" -B "$work/out" >"$work/cpack.log" 2>&1; then
  cat "$work/cpack.log"
  echo "FAIL: cpack"
  exit 1
fi
set -- "$work"/out/zebtools_*.deb
if [ $# -ne 1 ] || [ ! -f "$1" ]; then
  echo "FAIL: expected one zebtools_*.deb, got: $*"
  exit 1
fi
deb=$1

field() { dpkg-deb -f "$deb" "$1"; }
[ "$(field Package)" = zebtools ] || fail "Package is '$(field Package)'"
[ "$(field Maintainer)" = "zebtools maintainers <zebtools@localhost>" ] || fail "Maintainer is '$(field Maintainer)'"
[ "$(field Section)" = admin ] || fail "Section is '$(field Section)'"
version=$(sed -n 's/^project(zebtools VERSION \([0-9.]*\).*/\1/p' "$src/CMakeLists.txt")
[ "$(field Version)" = "$version" ] || fail "Version is '$(field Version)', the project's is '$version'"

# Depends names only the C and C++ runtime (libgcc-s1 comes with libstdc++);
# with the C++ runtime linked in, the C library alone.
depends=$(field Depends)
[ -n "$depends" ] || fail "no Depends"
for dep in $(echo "$depends" | tr ',' '\n' | sed 's/(.*)//; s/|.*//'); do
  allowed=no
  for pattern in libc6 libgcc-s1 libstdc++6 $extra; do
    # shellcheck disable=SC2254
    case $dep in $pattern) allowed=yes ;; esac
  done
  [ $allowed = yes ] || fail "depends on $dep ($depends)"
done

# The description: a one-line summary, then the README's opening.
summary=$(field Description | head -n 1)
[ "$summary" = "configure, monitor, loop-test and trace synchronous serial card ports" ] ||
  fail "summary is '$summary'"
opening=$(sed -n '/^# /d; /^$/d; s/`//g; p; q' "$src/README.md")
field Description | grep -qF -- "$opening" || fail "description lacks the README's '$opening'"
field Description | grep -q 'zeb_init: ' || fail "description lacks the tools' table"

# Exactly the files of the install rules, under /usr.
want=$(
  for p in $programs; do
    echo "./usr/sbin/$p"
    case $p in zeb_*) echo "./usr/share/bash-completion/completions/$p" ;; esac
  done
  for f in "$src"/docs/*.8; do echo "./usr/share/man/man8/$(basename "$f")"; done
  for f in "$src"/README.md "$src"/docs/*.md; do echo "./usr/share/doc/zebtools/$(basename "$f")"; done
  echo ./usr/share/zebtools/tour-steps
)
want=$(echo "$want" | sort)
got=$(dpkg-deb -c "$deb" | awk '$1 !~ /^d/ { print $6 }' | sort)
[ "$got" = "$want" ] || fail "package files differ:
$(printf '%s\n' "$want" >"$work/want"; printf '%s\n' "$got" >"$work/got"; diff "$work/want" "$work/got")"

# The unpacked programs work on their own.
dpkg-deb -x "$deb" "$work/root"
case " $programs " in *" kavd "*)
  out=$(PATH=/usr/bin:/bin "$work/root/usr/sbin/kavd" run -- zeb_init kav0 2>&1; echo "status $?")
  expected=$(printf 'port=kav0 speed=9600, mode=fdx, loopback=no, nrzi=no, mtu=1600, mru=1600,\n\ttxc=baud, rxc=rxc, txd=txd, rxd=rxd, signal=no.\nstatus 0\n')
  [ "$out" = "$expected" ] || fail "unpacked kavd run -- zeb_init kav0 printed '$out'"
esac

if [ "$failures" -gt 0 ]; then
  echo "$failures failures"
  exit 1
fi
echo "the package is sound"
