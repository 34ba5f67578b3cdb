#!/usr/bin/env bash
# Remakes the demo board's POST pictures (committed; the build only packs them): our own
# drawings (draw_pictures.py) encoded by standard tools, libjpeg-turbo's cjpeg for the
# baseline JPEG logo and ImageMagick's convert for the BMPs (Debian: libjpeg-turbo-progs,
# imagemagick).
set -euo pipefail
cd "$(dirname "$0")"
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
python3 draw_pictures.py "$tmp"
cjpeg -quality 90 -sample 2x2 -baseline "$tmp/logo.ppm" >logo.jpg
convert "$tmp/badge.ppm" -type truecolor BMP3:badge.bmp
convert "$tmp/corner.ppm" -type truecolor BMP3:corner.bmp
