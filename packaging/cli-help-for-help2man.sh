#!/bin/sh
# Runs carvalis-cli ($1) with the other arguments; its --help is laid out the
# way help2man reads a GNU program's: "Usage:" and "  or:" lines make the
# SYNOPSIS (a form that goes on over more indented lines is joined into one),
# indented "word  text" lines a list of commands.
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
    /^[a-z]+  +[^ ]/ { print "  " $0; next }
    /^         +[^ ]/ { print "  " $0; next }
    { print }'
