#!/usr/bin/env bash
# The Windows build's zstd decoder under Wine, against frames and patches made here
# by Debian's zstd program: each must give its file byte for byte, and a patch
# applied to another base, a frame cut short or a patch without its base must be
# refused with nothing left behind.
#
# usage: zstd-decoder.sh ZSTD_APPLY_EXE WORK_FOLDER
set -euo pipefail
apply_exe=$(realpath "$1")
work=$(realpath -m "$2")
scripts=$(cd "$(dirname "${BASH_SOURCE[0]}")/../../scripts" && pwd)

rm -rf "$work"
mkdir -p "$work"
cd "$work"
# A console program with no display, in a prefix of its own beside the work folder:
# a wineserver it started without a display in the shared prefix would leave the
# window-showing tests running beside it without one.
export WINEPREFIX="$work.prefix" WINEDEBUG=-all
unset DISPLAY
"$scripts/wine-prefix"
trap 'wineserver -k 2>/dev/null || true' EXIT
cp "$apply_exe" zstd_apply.exe

# A real program as the old version; the new one has code changed in place, a block
# inserted and its tail cut, as a rebuild does.
cp "$apply_exe" old.bin
size=$(stat -c %s old.bin)
{
  head -c $((size / 3)) old.bin
  head -c 4096 /dev/urandom
  head -c $((size / 3 + size / 2)) old.bin | tail -c +$((size / 3 + 1)) | tr '[:upper:]' '[:lower:]'
} >new.bin
head -c "$size" /dev/urandom >other.bin
zstd -q -19 new.bin -o new.zst
zstd -q -19 --patch-from=old.bin new.bin -o new.zpatch 2>/dev/null  # no parser notes
head -c $(($(stat -c %s new.zst) - 9)) new.zst >short.zst

failed=0
# case: name, input, base ("-" for none), whether the decoder must accept it
while read -r name input base accepted; do
  rm -f out.bin
  args=()
  [ "$base" != - ] && args=(--base "$base")
  if wine zstd_apply.exe "${args[@]}" "$input" out.bin >run.log 2>&1; then ok=yes; else ok=no; fi
  if [ "$accepted" = yes ]; then
    if [ "$ok" = yes ] && cmp -s out.bin new.bin; then
      echo "ok   $name: $(tr -d '\r' <run.log)"
    else
      echo "FAIL $name: not decoded to the new file ($(tr -d '\r' <run.log))"
      failed=1
    fi
  else
    if [ "$ok" = no ] && [ ! -e out.bin ]; then
      echo "ok   $name: $(tr -d '\r' <run.log)"
    else
      echo "FAIL $name: accepted, or left its output behind ($(tr -d '\r' <run.log))"
      failed=1
    fi
  fi
done <<'CASES'
compressed-file new.zst - yes
patch-on-its-base new.zpatch old.bin yes
patch-on-another-base new.zpatch other.bin no
patch-without-base new.zpatch - no
frame-cut-short short.zst - no
CASES
exit $failed
