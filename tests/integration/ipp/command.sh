#!/bin/sh
# The printer application's print command in the tests: appends the job's document to
# DIR/printed and its format to DIR/formats, after doing what DIR/mode says:
#   copy (or no file)  nothing more
#   fail               takes nothing and fails
#   slow SECONDS       waits first
#   media-empty        reports the printer out of labels, then prints
dir=$(dirname "$0")
mode=$(cat "$dir/mode" 2>/dev/null || echo copy)
case $mode in
  fail) echo "ERROR: the print head is lifted" >&2; exit 1 ;;
  slow*) sleep "${mode#slow }" ;;
  media-empty) echo "STATE: +media-empty-error" >&2 ;;
esac
printf '%s\n' "$CONTENT_TYPE" >>"$dir/formats"
printf '%s\n' "$IPP_JOB_NAME" >>"$dir/titles"
cat "$1" >>"$dir/printed"
exit 0
