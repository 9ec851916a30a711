#!/bin/sh
# Stands in for one of Windows' console programs (reg, tasklist, netstat, powershell).
#
# Linked under the program's name into a folder first on PATH. The folder named by
# QV_FAKE_TOOLS holds:
#   replies/NAME/NNN/args    the arguments this reply answers, each followed by \037
#                            (absent: the reply answers any arguments)
#   replies/NAME/NNN/stdout  printed byte for byte (Windows' CRLF as the test wrote it)
#   replies/NAME/NNN/exit    the exit code
#   calls.log                one line per call: the name and each argument, each followed by \037
# Replies are tried in the order of NNN; a call without one prints nothing and exits with 1,
# as a failed query does.
name=${0##*/}
state=$QV_FAKE_TOOLS
joined=$(printf '%s\037' "$@")
{ printf '%s\037' "$name" "$@"; printf '\n'; } >> "$state/calls.log"
for reply in "$state/replies/$name"/*; do
  [ -d "$reply" ] || continue
  if [ -f "$reply/args" ]; then
    want=
    IFS= read -r want < "$reply/args" || true
    [ "$want" = "$joined" ] || continue
  fi
  cat "$reply/stdout"
  IFS= read -r code < "$reply/exit" || true
  exit "${code:-0}"
done
exit 1
