#!/bin/sh
# The tools as a system with STREAMS builds them, checked here: configures
# ZEB_SYSTEM_STREAMS builds of the tools with include/ standing for the
# system's headers, one linked against the stream layer's shared library
# and one against libnostreams (a C library's STREAMS stubs), so a source
# that leans on anything beyond <stropts.h>, <sys/dlpi.h> and the standard
# calls fails to compile or to link. Then runs the second with
# libzebstreams.so preloaded against the simulated card: the tour's steps
# with the same exit statuses as the build's own tools, and the settings
# report and a DLPI info exchange byte for byte.
#
# Usage: system_streams_test.sh SOURCE_DIR BUILD_DIR
# CMAKE names the cmake program (default: cmake on PATH), CXX the compiler,
# ZEB_SANITIZE whether the build is sanitized, ZEB_PRELOAD_FIRST a library
# to preload before the layer (the sanitizer's runtime).

src=$1
build=$2
native=$build/system-streams
# A sanitized build's runtime must be loaded before anything else.
preload=${ZEB_PRELOAD_FIRST:+$ZEB_PRELOAD_FIRST:}$build/lib/libzebstreams.so
failures=0

fail() {
  echo "FAIL: $*"
  failures=$((failures + 1))
}

cmake=${CMAKE:-cmake}
# build_tools DIR LIBRARY: the tools for a system with STREAMS in DIR, with
# include/ as its headers and LIBRARY as what provides its STREAMS calls.
build_tools() {
  if ! "$cmake" -S "$src" -B "$1" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
       -DCMAKE_CXX_COMPILER="${CXX:-c++}" -DZEB_SANITIZE="${ZEB_SANITIZE:-OFF}" \
       -DZEB_SYSTEM_STREAMS=ON -DZEB_STREAMS_INCLUDE_DIR="$src/include" \
       -DZEB_STREAMS_LIBRARIES="$2" >"$1.log" 2>&1 ||
     ! "$cmake" --build "$1" -j 4 >>"$1.log" 2>&1; then
    cat "$1.log"
    echo "FAIL: the tools do not build on the standard interface alone ($(basename "$2"))"
    exit 1
  fi
}
# Linked against the stream layer itself, which exports the standard calls
# alone: a call beyond them does not link.
build_tools "$build/system-streams-layer" "$build/lib/libzebstreams.so"
# Linked against the stubs, to run with the layer preloaded.
build_tools "$native" "$build/lib/libnostreams.so"

tools="zeb_init zeb_stat zeb_loop zeb_trace"
for t in $tools; do
  [ -x "$native/bin/$t" ] || fail "$t was not built"
  # Nothing of the stream layer is in them: they get putmsg where a system
  # program gets it.
  if nm "$native/bin/$t" | grep -q ' T putmsg$'; then fail "$t has a putmsg of its own"; fi
  readelf -d "$native/bin/$t" | grep -q 'libnostreams' || fail "$t does not take its calls from the library"
done
for part in kavd streams; do
  [ ! -e "$native/bin/$part" ] || fail "the build for a system with STREAMS has $part"
done

# Each tool runs from a directory of its own name, with the layer preloaded
# into it alone (the shell and kavd stay as they are).
wrap=$(mktemp -d) || exit 1
trap 'rm -rf "$wrap"' EXIT
for t in $tools; do
  printf '#!/bin/sh\nLD_PRELOAD=%s exec %s "$@"\n' "$preload" "$native/bin/$t" >"$wrap/$t"
  chmod +x "$wrap/$t"
done

steps() { grep -E '^(\$ |\(exit status )'; }
kavd=$build/bin/kavd
# A command on a fresh card with the wrapped tools first on PATH, before the
# directory kavd run puts there.
wrapped() { "$kavd" run -- sh -c 'PATH=$0:$PATH exec "$@"' "$wrap" "$@"; }
found=$(wrapped sh -c 'command -v zeb_init' 2>&1)
[ "$found" = "$wrap/zeb_init" ] || fail "the card's commands find zeb_init at '$found'"
# Without the layer the tools reach no card, as on a system without STREAMS.
out=$("$kavd" run -- "$native/bin/zeb_init" kav0 2>&1; echo "status $?")
case $out in *"status 1") ;; *) fail "zeb_init without the layer: $out" ;; esac

tour=$(wrapped sh "$src/scripts/tour-steps" 2>&1; echo "status $?")
ref=$("$kavd" run -- sh "$src/scripts/tour-steps" 2>&1; echo "status $?")
[ "$(printf '%s\n' "$tour" | steps)" = "$(printf '%s\n' "$ref" | steps)" ] ||
  fail "the tour with the preloaded layer differs from the build's own:
$tour
--- the build's own tools:
$ref"
case $tour in *"status 0") ;; *) fail "the tour with the preloaded layer did not end with status 0" ;; esac

# Outputs that do not vary from run to run are the same byte for byte.
same() {
  got=$(wrapped "$@" 2>&1; echo "status $?")
  want=$("$kavd" run -- "$@" 2>&1; echo "status $?")
  [ "$got" = "$want" ] || fail "$*: with the preloaded layer
$got
--- the build's own:
$want"
}
same zeb_init kav0
same sh -c 'zeb_init kav1 19200 nrzi=yes >/dev/null && zeb_init kav1'
same zeb_init kav9
same zeb_stat kav0
same sh -c 'zeb_init kav0 reset >/dev/null && zeb_stat -a'
same sh -c 'zeb_loop kav0 </dev/null'
same sh -c 'zeb_loop -t 1 -l 100000 kav0 </dev/null'

# Linked against the layer, they need no preloading.
got=$("$kavd" run -- "$build/system-streams-layer/bin/zeb_init" kav0 2>&1; echo "status $?")
want=$("$kavd" run -- zeb_init kav0 2>&1; echo "status $?")
[ "$got" = "$want" ] || fail "zeb_init linked against the layer:
$got"

# The DLPI info client: it fails as on a system without STREAMS, and
# answers with the layer preloaded.
out=$("$kavd" run -- "$build/bin/dlinfo" /dev/kav 2>&1; echo "status $?")
case $out in *"Function not implemented"*"status 1" | *"No such file"*"status 1") ;;
  *) fail "dlinfo without the layer: $out" ;; esac
out=$("$kavd" run -- env LD_PRELOAD="$preload" "$build/bin/dlinfo" /dev/kav 0 2>&1; echo "status $?")
want="/dev/kav: DLPI version 2, style 2 provider
state 0 (unbound)
mac type 5 (HDLC)
service mode 0x2 (connectionless)
sdu 1 to 1600 bytes
address length 1, sap length 0
status 0"
[ "$out" = "$want" ] || fail "dlinfo /dev/kav 0 with the layer preloaded:
$out"

if [ "$failures" -gt 0 ]; then
  echo "$failures failures"
  exit 1
fi
echo "the tools build and run on the standard interface alone"
