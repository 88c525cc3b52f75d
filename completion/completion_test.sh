#!/bin/bash
# Tests of the bash completion in completion/zebtools: sources it, sets
# COMP_WORDS and COMP_CWORD as bash does for a command line, calls the
# tool's completion function and compares COMPREPLY with the answers
# expected. Every case runs twice: with "=" among COMP_WORDBREAKS (bash's
# default, which splits loop=y into loop, =, y and replaces only the text
# after "=") and without it.
#
# Usage: completion_test.sh COMPLETION_FILE [KAVD]
# With KAVD (the simulator program) the port names are also checked against
# a running simulated card.

completion=$1
kavd=$2
failures=0

# shellcheck source=completion/zebtools
source "$completion" || { echo "cannot source $completion"; exit 1; }

devdir=$(mktemp -d) || exit 1
trap 'rm -rf "$devdir"' EXIT
# The clone node kav and names that are not ports must never be offered.
touch "$devdir"/{kav,kav0,kav1,kav12,kav3,kavx,zeb0,kav-1}
export KAV_DEVDIR=$devdir

# complete_line LINE: runs the completion of LINE, the cursor at its end,
# and prints COMPREPLY sorted, one answer a line.
complete_line() {
  local line=$1 split=$2 w
  local -a words=()
  read -r -a words <<<"$line"
  [[ $line == *" " ]] && words+=("")
  local -a comp=()
  for w in "${words[@]}"; do
    if [[ $split == split && $w == *=* ]]; then
      # bash makes "=" a word of its own and splits around it.
      while [[ $w == *=* ]]; do
        [[ -n ${w%%=*} ]] && comp+=("${w%%=*}")
        comp+=("=")
        w=${w#*=}
      done
      [[ -n $w ]] && comp+=("$w")
    else
      comp+=("$w")
    fi
  done
  # A line ending in "=" ends on the "=" word itself; one ending in a blank
  # on an empty word.
  COMP_WORDS=("${comp[@]}")
  COMP_CWORD=$((${#comp[@]} - 1))
  COMP_LINE=$line
  COMP_POINT=${#line}
  COMPREPLY=()
  local func
  func=$(complete -p "${words[0]}" 2>/dev/null | sed -n 's/.*-F \([^ ]*\) .*/\1/p')
  if [[ -z $func ]]; then
    echo "no completion for ${words[0]}"
    return
  fi
  "$func" "${words[0]}" "${COMP_WORDS[COMP_CWORD]}" "${COMP_WORDS[COMP_CWORD - 1]}"
  printf '%s\n' "${COMPREPLY[@]}" | sort
}

# expect LINE ANSWER...: the completion of LINE must be exactly the ANSWERs
# (full words, as with no split at "=").
expect() {
  local line=$1 mode
  shift
  local cur=${line##* }
  for mode in split whole; do
    local -a want=()
    local a cut=""
    [[ $mode == split && $cur == *=* ]] && cut=${cur%=*}=
    for a in "$@"; do want+=("${a#"$cut"}"); done
    local expected got
    expected=$( ((${#want[@]})) && printf '%s\n' "${want[@]}" | sort)
    local saved=$COMP_WORDBREAKS
    [[ $mode == whole ]] && COMP_WORDBREAKS=${COMP_WORDBREAKS//=/}
    got=$(complete_line "$line" "$mode" | sed '/^$/d')
    COMP_WORDBREAKS=$saved
    if [[ $got != "$expected" ]]; then
      echo "FAIL ($mode): '$line'"
      echo "  expected: $(echo "$expected" | tr '\n' ' ')"
      echo "  got:      $(echo "$got" | tr '\n' ' ')"
      failures=$((failures + 1))
    fi
  done
}

ports=(kav0 kav1 kav12 kav3)
keywords=(speed= loop= nrzi= signal= txc= rxc= txd= rxd= mode= mtu= mru= external sender reset stop)

# zeb_init: the port first, then keywords, words and table values.
expect "zeb_init " "${ports[@]}"
expect "zeb_init kav1" kav1 kav12
expect "zeb_init kav2"
expect "zeb_init kav0 " "${keywords[@]}"
expect "zeb_init kav0 s" speed= signal= sender stop
expect "zeb_init kav0 r" rxc= rxd= reset
expect "zeb_init kav0 m" mode= mtu= mru=
expect "zeb_init kav0 ex" external
expect "zeb_init kav0 64000 lo" loop=
expect "zeb_init kav0 loop=" loop=no loop=yes loop=invalid
expect "zeb_init kav0 loop=y" loop=yes
expect "zeb_init kav0 loopback=" loopback=no loopback=yes loopback=invalid
expect "zeb_init kav0 nrzi=" nrzi=yes nrzi=no
expect "zeb_init kav0 signal=" signal=yes signal=no
expect "zeb_init kav0 txc=" txc=txc txc=rxc txc=baud txc=pll txc=sysclk txc=-txc
expect "zeb_init kav0 txclock=b" txclock=baud
expect "zeb_init kav0 rxc=" rxc=rxc rxc=txc rxc=baud rxc=pll rxc=sysclk rxc=-rxc
expect "zeb_init kav0 rxc=-" rxc=-rxc
expect "zeb_init kav0 txd=" txd=txd txd=-txd
expect "zeb_init kav0 rxd=" rxd=rxd rxd=-rxd
expect "zeb_init kav0 mode=" mode=fdx mode=ibm-fdx mode=ibm-hdx mode=ibm-mpt
expect "zeb_init kav0 mode=ibm-" mode=ibm-fdx mode=ibm-hdx mode=ibm-mpt
expect "zeb_init kav0 mode=ibm-h" mode=ibm-hdx
expect "zeb_init kav0 speed="
expect "zeb_init kav0 mtu="
expect "zeb_init kav0 foo="
expect "zeb_init kav0 txc=baud rxc=b" rxc=baud
expect "zeb_init kav0 loop=yes " "${keywords[@]}"

# zeb_stat: options, then -a, a count or one device, then a period.
expect "zeb_stat " "${ports[@]}"
expect "zeb_stat -" -a -c -f -d -j
expect "zeb_stat -c -f " "${ports[@]}"
expect "zeb_stat -c -f kav3" kav3
expect "zeb_stat kav0 "
expect "zeb_stat -a "
expect "zeb_stat 8 "
expect "zeb_stat -a -" -a -c -f -d -j

# zeb_loop: options (all but -v with a value) before the one port.
expect "zeb_loop " "${ports[@]}"
expect "zeb_loop -" -c -l -s -t -d -v -D -W
expect "zeb_loop -c "
expect "zeb_loop -c 5 " "${ports[@]}"
expect "zeb_loop -v " "${ports[@]}"
expect "zeb_loop -v -c 5 -l 1600 -t " 1 2 3 4
expect "zeb_loop -t 2 -D" -D
expect "zeb_loop -s 64000 kav1" kav1 kav12
expect "zeb_loop -c 5 kav0 "
expect "zeb_loop kav0 -"

# zeb_trace: options only, it names no port.
expect "zeb_trace " -c -v -s -w -h
expect "zeb_trace -" -c -v -s -w -h
expect "zeb_trace -c -s" -s
expect "zeb_trace -c -v " -c -v -s -w -h
# After -w, the capture file's name.
expect "zeb_trace -c -w $devdir/kav1" "$devdir/kav1" "$devdir/kav12"
expect "zeb_trace -w $devdir/kav1 " -c -v -s -w -h

# The device directory comes from KAV_DEVDIR, /dev without it; a directory
# without ports, or none at all, offers nothing, also under failglob.
empty=$(mktemp -d)
KAV_DEVDIR=$empty expect "zeb_init "
KAV_DEVDIR=$empty/none expect "zeb_stat "
shopt -s failglob
KAV_DEVDIR=$empty expect "zeb_loop "
expect "zeb_init k" kav0 kav1 kav12 kav3
shopt -u failglob
rmdir "$empty"
dev_got=$(unset KAV_DEVDIR; _zeb_ports | sort)
dev_want=$(for n in /dev/kav[0-9]*; do [[ -e $n ]] && echo "${n##*/}"; done | sort)
if [[ $dev_got != "$dev_want" ]]; then
  echo "FAIL: without KAV_DEVDIR the ports of /dev: expected '$dev_want', got '$dev_got'"
  failures=$((failures + 1))
fi

# A keyword alone gets no blank after it; a finished word does.
for line in "zeb_init kav0 sp:nospace" "zeb_init kav0 loop=y:" "zeb_init kav0 ex:" "zeb_trace -s:nospace"; do
  # shellcheck disable=SC2317  # called by the completion functions
  compopt() { [[ $1 == -o && $2 == nospace ]] && asked=nospace; }
  asked=""
  complete_line "${line%:*}" split >/dev/null
  unset -f compopt
  if [[ $asked != "${line##*:}" ]]; then
    echo "FAIL: '${line%:*}' asked for '$asked', expected '${line##*:}'"
    failures=$((failures + 1))
  fi
done

# The four tools are registered.
for tool in zeb_init zeb_stat zeb_loop zeb_trace; do
  if [[ $(complete -p "$tool" 2>/dev/null) != "complete -F _$tool $tool" ]]; then
    echo "FAIL: no completion registered for $tool"
    failures=$((failures + 1))
  fi
done

# The ports of a running simulated card: two cards give kav0 to kav7.
if [[ -n $kavd ]]; then
  # shellcheck disable=SC2016  # expanded by the inner bash
  got=$("$kavd" run --cards 0,4 -- bash -c 'source "$1"; _zeb_ports | sort | tr "\n" " "' sh "$completion")
  if [[ $got != "kav0 kav1 kav2 kav3 kav4 kav5 kav6 kav7 " ]]; then
    echo "FAIL: ports of the simulated card: got '$got'"
    failures=$((failures + 1))
  fi
fi

if ((failures > 0)); then
  echo "$failures failures"
  exit 1
fi
echo "all completion cases pass"
