#!/bin/sh
# Runs carvalis-cli ($1) with the other arguments; its --help is laid out the
# way help2man reads a GNU program's: "Usage:" and "  or:" lines make the
# SYNOPSIS (a form that goes on over more indented lines is joined into one),
# indented "word  text" and "--option VALUE  text" lines a list of commands and
# options. help2man joins a line to such an entry only when it is indented to
# the column where the entry's text starts, so the lines that go on with an
# entry are moved to that column: each description stays one paragraph.
set -eu
cli=$1
shift
if [ "$*" != "--help" ]; then
    exec "$cli" "$@"
fi
"$cli" --help | awk '
    /^usage:$/ { synopsis = 1; first = 1; next }
    synopsis && /^   +/ { sub(/^ +/, ""); form = form " " $0; next }
    synopsis && /^  / { if (form != "") print form; sub(/^ +/, ""); form = (first ? "Usage: " : "  or:  ") $0; first = 0; next }
    synopsis { print form; form = ""; synopsis = 0 }
    /^([a-z]+|--[^ ]+( [^ ]+)?)  +[^ ]/ { match($0, /  +/); column = RSTART + RLENGTH + 1; print "  " $0; next }
    /^         +[^ ]/ && column { sub(/^ +/, ""); printf "%" column "s%s\n", "", $0; next }
    /^         +[^ ]/ { print "  " $0; next }
    { column = 0; print }'
