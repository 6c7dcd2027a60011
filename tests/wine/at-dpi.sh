#!/usr/bin/env bash
# Runs a Windows program under Wine with the screen at DPI dots per inch, in the
# Wine prefix PREFIX (made when missing) and an X display of its own; passes on
# the program's exit code.
#
# usage: at-dpi.sh DPI PREFIX PROGRAM [ARGUMENTS...]
set -uo pipefail
dpi=$1
prefix=$2
shift 2
source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"

use_prefix_at_dpi "$(realpath -m "$prefix")" "$dpi" || exit 1
start_display || exit 1
wine "$@"
