#!/bin/sh
# Makes the Debian package from the build into a fresh directory and checks
# it without installing it: cpack's run is clean, its control fields, that
# it holds exactly the installed files under /usr and the profile hook, that
# the programs unpacked from it work, and (where lintian is installed) that
# lintian finds no error and no warning in it.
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
# cpack reads its generated configuration; a pattern that does not survive
# the trip shows as a CMake error in its output.
grep -E 'CMake (Error|Warning)|[Ss]yntax error' "$work/cpack.log" && fail "cpack reported errors"
set -- "$work"/out/zebtools_*.deb
if [ $# -ne 1 ] || [ ! -f "$1" ]; then
  echo "FAIL: expected one zebtools_*.deb, got: $*"
  exit 1
fi
deb=$1

field() { dpkg-deb -f "$deb" "$1"; }
[ "$(field Package)" = zebtools ] || fail "Package is '$(field Package)'"
[ "$(field Maintainer)" = "zebtools developers <devel@zebtools.org>" ] || fail "Maintainer is '$(field Maintainer)'"
[ "$(field Recommends)" = bash-completion ] || fail "Recommends is '$(field Recommends)'"
[ "$(field Section)" = admin ] || fail "Section is '$(field Section)'"
version=$(sed -n 's/^project(zebtools VERSION \([0-9.]*\).*/\1/p' "$src/CMakeLists.txt")
[ "$(field Version)" = "$version" ] || fail "Version is '$(field Version)', the project's is '$version'"
# The changelog's latest entry is of this version, by the maintainer.
latest=$(head -n 1 "$src/packaging/changelog")
case $latest in "zebtools ($version) "*) ;; *) fail "the changelog begins '$latest', not version $version" ;; esac
grep -q "^ -- $(field Maintainer)  " "$src/packaging/changelog" || fail "the changelog is not signed by the maintainer"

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

# The description: a one-line summary, then the README's opening filled
# to lines that fit 80 columns (with the space the control file puts first),
# the tools' table as one item a tool.
summary=$(field Description | head -n 1)
[ "$summary" = "tools to configure, monitor, loop-test and trace synchronous serial ports" ] ||
  fail "summary is '$summary'"
long=$(field Description | awk 'NR > 1 && length($0) + 1 > 80')
[ -z "$long" ] || fail "description lines longer than 80 columns: $long"
words() { tr -s ' \n' '  '; }
opening=$(sed -n '/^# /d; /^$/d; s/`//g; p; q' "$src/README.md" | words)
field Description | words | grep -qF -- "$opening" || fail "description lacks the README's '$opening'"
for p in $programs; do
  case $p in zeb_*)
    field Description | grep -q "^  $p: " || fail "description has no item for $p"
  esac
done

# Exactly the files of the install rules, under /usr, and the profile hook,
# a conffile.
want=$(
  for p in $programs; do
    case $p in
      zeb_*) echo "./usr/sbin/$p" "./usr/share/bash-completion/completions/$p" | tr ' ' '\n' ;;
      *) echo "./usr/bin/$p" ;;
    esac
  done
  for f in "$src"/docs/*.[18]; do
    name=$(basename "$f")
    echo "./usr/share/man/man${name##*.}/$name.gz"
  done
  for f in "$src"/README.md "$src"/docs/*.md; do echo "./usr/share/doc/zebtools/$(basename "$f")"; done
  echo ./usr/share/doc/zebtools/copyright
  echo ./usr/share/doc/zebtools/changelog.gz
  echo ./usr/share/zebtools/tour-steps
  echo ./etc/profile.d/zebtools.sh
)
want=$(echo "$want" | sort)
got=$(dpkg-deb -c "$deb" | awk '$1 !~ /^d/ { print $6 }' | sort)
[ "$got" = "$want" ] || fail "package files differ:
$(printf '%s\n' "$want" >"$work/want"; printf '%s\n' "$got" >"$work/got"; diff "$work/want" "$work/got")"

dpkg-deb --ctrl-tarfile "$deb" | tar -xOf - ./conffiles >"$work/conffiles" 2>/dev/null
[ "$(cat "$work/conffiles")" = /etc/profile.d/zebtools.sh ] || fail "conffiles: '$(cat "$work/conffiles")'"

# The unpacked programs work on their own.
dpkg-deb -x "$deb" "$work/root"
case " $programs " in *" kavd "*)
  out=$(PATH=/usr/bin:/bin "$work/root/usr/bin/kavd" run -- zeb_init kav0 2>&1; echo "status $?")
  expected=$(printf 'port=kav0 speed=9600, mode=fdx, loopback=no, nrzi=no, mtu=1600, mru=1600,\n\ttxc=baud, rxc=rxc, txd=txd, rxd=rxd, signal=no.\nstatus 0\n')
  [ "$out" = "$expected" ] || fail "unpacked kavd run -- zeb_init kav0 printed '$out'"
esac

# The source package: the sources alone, without build trees, history or
# anything staged for the .deb.
if "${CPACK:-cpack}" --config "$build/CPackSourceConfig.cmake" -B "$work/src" >"$work/src.log" 2>&1; then
  grep -E 'CMake (Error|Warning)|[Ss]yntax error' "$work/src.log" && fail "cpack reported errors for the sources"
  tar -tzf "$work"/src/zebtools-*-Source.tar.gz >"$work/src.files"
  grep -q '^zebtools-[^/]*/CMakeLists.txt$' "$work/src.files" || fail "the source package lacks CMakeLists.txt"
  stray=$(grep -E '/(build[^/]*|\.git|etc)/' "$work/src.files" | head -n 3)
  [ -z "$stray" ] || fail "the source package holds $stray"
else
  cat "$work/src.log"
  fail "cpack of the sources"
fi

# lintian, where installed: neither errors nor warnings. (lintian 2.116
# with --pedantic -I finds nothing either; the check stops at warnings so
# that a later lintian's new pedantic or informational tags do not fail it.)
if command -v lintian >/dev/null 2>&1; then
  lintian --fail-on error,warning "$deb" >"$work/lintian.log" 2>&1 ||
    fail "lintian: $(grep -v 'root privileges' "$work/lintian.log")"
fi

if [ "$failures" -gt 0 ]; then
  echo "$failures failures"
  exit 1
fi
echo "the package is sound"
