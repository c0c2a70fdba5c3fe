#!/usr/bin/env bash
# A 24-bit BMP printed as a 1-bit picture at its own size, each side a whole process:
# ours K_Get_Graphic_ColorBMP to a label file (bench/jobs/bmp_job.c), Pillow converting
# the file to 1 bit without dithering and saving a PCX (bench/pillow_bmp_job.py), and
# ImageMagick doing the same. The pictures are checked equal pixel for pixel first.
#   - 812 x 1218 (a 4 x 6 inch label at 203 dpi): targets at most 0.067 of Pillow and
#     0.02 of ImageMagick;
#   - 4000 x 6000: at most 0.2 of Pillow, and our peak memory at most twice the 1-bit
#     picture plus 10 MiB.
#
#     bench/bmp_vs_pillow.sh [RUNS]          (default 21 runs of each side)
source "$(dirname "$0")/common.sh"
runs=${1:-21}
python=/usr/bin/python3
convert=/usr/bin/convert
"$python" -c 'import PIL' 2>/dev/null || { echo "Pillow is not installed for $python (Debian: python3-pil)" >&2; exit 1; }
[ -x "$convert" ] || { echo "$convert is missing (Debian: imagemagick)" >&2; exit 1; }
bench_build bmp_job
cc -O2 -o "$work/make_picture" "$top/bench/make_picture.c"
pillow_version=$("$python" -c 'import PIL; print(PIL.__version__)')
magick_version=$("$convert" -version | awk 'NR == 1 { print $3 }')
bench_machine "Pillow $pillow_version, ImageMagick $magick_version"

# ImageMagick's 1-bit PCX: grey by the same luminance, thresholded, mapped onto black and
# white (a two-colour image is what its PCX writer stores at 1 bit).
magick_job=("$convert" "$work/in.bmp" -grayscale Rec601Luma -threshold 50% -colorspace sRGB +dither
            -remap pattern:gray50 "$work/magick.pcx")

compare_size() {
  local w=$1 h=$2
  "$work/make_picture" "$w" "$h" "$work/in.bmp"
  local ours=("$build/bmp_job" "$work/in.bmp" "file:$work/ours.prn")
  local pillow=("$python" "$top/bench/pillow_bmp_job.py" "$work/in.bmp" "$work/pillow.pcx")
  "${ours[@]}"
  "${pillow[@]}"
  "$python" "$top/bench/same_picture.py" "$work/ours.prn" "$work/pillow.pcx" "$w" "$h"
  time_pair "$runs" ours pillow
  echo "${w}x$h: ours $ours_ms ms (peak $ours_kib KiB), Pillow $peer_ms ms (median of $runs runs each, in turn)"
  bench_row "${w}x$h 24-bit BMP to a sent graphic" "Pillow $pillow_version" "$(printf '%.3f' "$ratio")" "$3"
  if [ -n "${4:-}" ]; then
    "${magick_job[@]}"
    "$convert" "$work/magick.pcx" "$work/magick.pbm"  # read back as ImageMagick reads its own file
    "$python" "$top/bench/same_picture.py" "$work/ours.prn" "$work/magick.pbm" "$w" "$h"
    local magick=("${magick_job[@]}")
    time_pair "$runs" ours magick
    echo "${w}x$h: ours $ours_ms ms, ImageMagick $peer_ms ms"
    bench_row "${w}x$h 24-bit BMP to a sent graphic" "ImageMagick $magick_version" "$(printf '%.3f' "$ratio")" "$4"
  fi
  if [ -n "${5:-}" ]; then
    # Twice the 1-bit picture (rows of whole 4-byte groups) plus 10 MiB, in KiB.
    local limit=$(( (2 * ((w + 31) / 32 * 4) * h) / 1024 + 10240 ))
    bench_row "${w}x$h 24-bit BMP, peak memory (limit $limit KiB)" "-" "$(awk -v a="$ours_kib" -v l="$limit" 'BEGIN { printf "%.2f", a / l }')" 1.0 "x limit"
  fi
}

compare_size 812 1218 0.067 0.02
compare_size 4000 6000 0.2 "" memory
