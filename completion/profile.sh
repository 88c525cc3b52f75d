# shellcheck shell=sh
# Installed by the zebtools package as /etc/profile.d/zebtools.sh: gives an
# interactive bash login shell the zeb tools' completion on a system that
# lacks bash-completion, which would otherwise load it on demand from the
# package's completion files (and is what the package recommends).
if [ -n "${BASH_VERSION-}" ] && [ -n "${PS1-}" ] &&
  [ ! -r /usr/share/bash-completion/bash_completion ] &&
  [ -r /usr/share/bash-completion/completions/zeb_init ]; then
  # shellcheck disable=SC1091  # the completion file, bash only, read here by bash
  . /usr/share/bash-completion/completions/zeb_init
fi
