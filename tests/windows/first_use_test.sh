#!/bin/sh
# A host outside bin/, with nothing on WINEPATH, streams through lumeno.dll
# from a folder that holds the library and its DLLs (run on the build host;
# the host program runs under Wine).
#
#   first_use_test.sh CASE BIN HOST WORK FFPROBE
#
# CASE: "none" (the host sets no DLL directory), "own" (the host's own
# folder is its DLL directory), "missing:NAME.dll" (the folder lacks that
# DLL: StartStreaming returns 12, names the DLL, and the host lives on), or
# "package" (the folder is tools/package --windows's zip, unpacked into an
# empty one).
set -eu
case_name=$1 bin=$2 host=$3 work=$4 ffprobe=$5
source_dir=$(cd "$(dirname "$0")/../.." && pwd)

windows_path() { printf 'Z:%s' "$1" | tr / '\\'; }

rm -rf "$work"
mkdir -p "$work/lib" "$work/host"
cp "$host" "$work/host/"
host_exe="$work/host/$(basename "$host")"
unset WINEPATH
out="$work/out.mp4"

# stream LIB_DIR [DLL_DIRECTORY]: a second into out.mp4, which must hold
# video and system audio, each with packets.
stream() {
  wine "$host_exe" "$(windows_path "$1/lumeno.dll")" "$(windows_path "$out")" 0 ${2:-}
  streams=$("$ffprobe" -v error -count_packets -show_entries stream=codec_name,codec_type,nb_read_packets \
    -of csv=p=0 "$out")
  echo "ffprobe: $streams"
  echo "$streams" | grep -Eq '^h264,video,[1-9][0-9]*$' || { echo "no H.264 video in $out"; exit 1; }
  echo "$streams" | grep -Eq '^aac,audio,[1-9][0-9]*$' || { echo "no AAC audio in $out"; exit 1; }
}

case $case_name in
  none)
    cp "$bin"/*.dll "$work/lib/"
    stream "$work/lib"
    ;;
  own)
    cp "$bin"/*.dll "$work/lib/"
    stream "$work/lib" "$(windows_path "$work/host")"
    ;;
  missing:*)
    cp "$bin"/*.dll "$work/lib/"
    name=${case_name#missing:}
    [ -f "$work/lib/$name" ] || { echo "$name is not among the DLLs of $bin"; exit 1; }
    rm "$work/lib/$name"
    wine "$host_exe" "$(windows_path "$work/lib/lumeno.dll")" "$(windows_path "$out")" 12 >"$work/host.log" 2>&1 || {
      cat "$work/host.log"; echo "the host failed"; exit 1; }
    cat "$work/host.log"
    grep -q "^Lumeno: missing from .*lib: $name;" "$work/host.log" || {
      echo "no message names $name as missing"; exit 1; }
    [ ! -e "$out" ] || { echo "$out was written without $name"; exit 1; }
    ;;
  package)
    "$source_dir/tools/windows/package" --no-build --build-dir "$(dirname "$bin")" --output "$work/package.zip"
    mkdir "$work/unpacked"
    (cd "$work/unpacked" && cmake -E tar xf "$work/package.zip")
    set -- "$work"/unpacked/lumeno-*-win64
    [ -d "$1" ] || { echo "the zip holds no lumeno-VERSION-win64 folder"; exit 1; }
    stream "$1"
    ;;
  *) echo "unknown case $case_name"; exit 2 ;;
esac
