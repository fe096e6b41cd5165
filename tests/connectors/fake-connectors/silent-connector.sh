#!/bin/sh
# A connector that never answers: records its process id in $1, writes $2 lines to standard
# error, then reads its input until it is closed.
echo $$ > "$1"
i=1
while [ "$i" -le "$2" ]; do
  echo "stderr line $i" >&2
  i=$((i + 1))
done
while read -r line; do :; done
