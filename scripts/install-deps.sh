#!/bin/sh
# Installs the Debian packages that building, testing and benchmarking need,
# only those that are missing. Uses sudo when not run as root. Packages named as
# arguments are added (`make fuzz` adds clang, which no other build needs);
# --packaging adds the tools that make and check the Debian package; --bench
# adds pandas, the peer that the opening benchmark is measured against.
set -eu
# help2man writes carvalis-cli's manual page from its --help, rsvg-convert
# (librsvg2-bin) renders the icon's PNG: both at build time. poppler-utils
# (pdftotext, pdfinfo, pdfimages) reads the study report back in the tests.
packages="cmake make g++ pkg-config qtbase5-dev libqt5charts5-dev libxlsxwriter-dev \
libbenchmark-dev libzip-dev locales help2man librsvg2-bin poppler-utils"
for argument in "$@"; do
    case $argument in
        # dpkg-shlibdeps (dpkg-dev) finds the package's dependencies from the
        # programs; lintian, desktop-file-validate and appstreamcli check it.
        --packaging) packages="$packages dpkg-dev lintian desktop-file-utils appstream" ;;
        --bench) packages="$packages python3-pandas" ;;
        *) packages="$packages $argument" ;;
    esac
done
missing=""
for p in $packages; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing="$missing $p"
done
if [ -n "$missing" ]; then
    echo "Installing:$missing"
    if [ "$(id -u)" -eq 0 ]; then sudo=""; else sudo="sudo"; fi
    $sudo apt-get update -qq
    DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq $missing
fi
# The locale tests run the tools under a French locale, which must exist.
if ! locale -a 2>/dev/null | grep -qi '^fr_FR\.utf8$'; then
    if [ "$(id -u)" -eq 0 ]; then sudo=""; else sudo="sudo"; fi
    if [ -f /etc/locale.gen ]; then
        $sudo sed -i 's/^# *fr_FR.UTF-8 UTF-8/fr_FR.UTF-8 UTF-8/' /etc/locale.gen
        grep -q '^fr_FR.UTF-8 UTF-8' /etc/locale.gen || echo 'fr_FR.UTF-8 UTF-8' | $sudo tee -a /etc/locale.gen >/dev/null
        $sudo locale-gen >/dev/null
    fi
fi
