#!/bin/sh
# Joins the parts of a sharded run, part-1.csv ... part-N.csv in the current
# folder, into OUTPUT: the header once, then every part's rows in order, which
# is the output of the unsharded run byte for byte. Each task records its exit
# status beside its part, in part-K.status (see the README's cluster recipe).
#
# Nothing is written, and the exit status is 1, when a part or its status is
# missing, a task did not end with status 0 (an item that cannot be calculated
# counts: its task's log names it), a part holds another header than the first,
# or there is a part-(N+1).csv, which means that N is not the count the parts
# were made with. Each such part is named on stderr.
#
#     sh join-parts.sh N OUTPUT
set -u

fail() {
    echo "join-parts.sh: $*" >&2
    status=1
}

if [ $# -ne 2 ]; then
    echo "usage: sh join-parts.sh N OUTPUT" >&2
    exit 2
fi
parts=$1
output=$2
case $parts in
'' | *[!0-9]* | 0*) echo "join-parts.sh: N must be a whole number from 1, not '$parts'" >&2; exit 2 ;;
esac

status=0
[ -f "part-1.csv" ] && header=$(head -n 1 part-1.csv) || header=
k=1
while [ "$k" -le "$parts" ]; do
    if [ ! -f "part-$k.status" ]; then
        fail "part-$k.status is missing: task $k did not end, or did not record its exit status"
    elif [ "$(cat "part-$k.status")" != 0 ]; then
        fail "task $k ended with exit status $(cat "part-$k.status"): see its log"
    elif [ ! -f "part-$k.csv" ]; then
        fail "part-$k.csv is missing"
    elif [ "$(head -n 1 "part-$k.csv")" != "$header" ]; then
        fail "part-$k.csv has another header than part-1.csv"
    fi
    k=$((k + 1))
done
[ -f "part-$k.csv" ] && fail "part-$k.csv exists: the parts were made with more than $parts"
[ "$status" -eq 0 ] || exit "$status"

# Written beside OUTPUT, then renamed over it: OUTPUT is whole or as it was.
scratch=$(mktemp "$output.XXXXXX") || exit 2
trap 'rm -f "$scratch"' EXIT
{
    head -n 1 part-1.csv
    k=1
    while [ "$k" -le "$parts" ]; do
        tail -n +2 "part-$k.csv" || exit 2
        k=$((k + 1))
    done
} >"$scratch" && mv "$scratch" "$output" || exit 2
trap - EXIT
