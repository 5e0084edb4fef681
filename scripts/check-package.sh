#!/bin/sh
# Checks a Debian package of Carvalis (`make package`) as a user's machine gets
# it: lintian finds no error, the package holds every installed file, the
# desktop entry and the AppStream metadata are valid, and the unpacked
# carvalis-cli reports the package's version and checks the example database.
# Usage: scripts/check-package.sh build/carvalis_VERSION_ARCH.deb
set -eu
deb=$1
app=org.carvalis.Carvalis

echo "== lintian $deb"
lintian --fail-on error "$deb"

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
dpkg -x "$deb" "$scratch"

missing=0
for file in \
    usr/bin/carvalis \
    usr/bin/carvalis-cli \
    usr/share/applications/$app.desktop \
    usr/share/metainfo/$app.metainfo.xml \
    usr/share/icons/hicolor/scalable/apps/$app.svg \
    usr/share/icons/hicolor/256x256/apps/$app.png \
    usr/share/man/man1/carvalis.1.gz \
    usr/share/man/man1/carvalis-cli.1.gz \
    usr/share/carvalis/examples/demo-database.csv \
    usr/share/doc/carvalis/copyright \
    usr/share/doc/carvalis/changelog.gz; do
    if [ ! -s "$scratch/$file" ]; then
        echo "check-package: /$file is missing from $deb" >&2
        missing=1
    fi
done
[ "$missing" -eq 0 ]

echo "== desktop-file-validate"
desktop-file-validate "$scratch/usr/share/applications/$app.desktop"
echo "== appstreamcli validate"
appstreamcli validate --no-net "$scratch/usr/share/metainfo/$app.metainfo.xml"

echo "== the unpacked carvalis-cli"
cli="$scratch/usr/bin/carvalis-cli"
version=$(dpkg-deb --field "$deb" Version)
reported=$("$cli" --version)
if [ "$reported" != "carvalis-cli $version" ]; then
    echo "check-package: carvalis-cli --version says \"$reported\", the package is $version" >&2
    exit 1
fi
"$cli" check "$scratch/usr/share/carvalis/examples/demo-database.csv"
echo "check-package: $deb passed"
