#!/usr/bin/env bash
# Tolvane.exe imports only the DLLs every run needs: the loader maps and starts each
# import before the first line runs, which under Wine costs milliseconds apiece.
# Anything else is looked up on first use (platform/win32/SystemFunction.h).
#   imports.sh OBJDUMP PROGRAM
set -euo pipefail
objdump=$1
program=$2
allowed="gdi32.dll kernel32.dll msvcrt.dll user32.dll ws2_32.dll"
imports=$("$objdump" -p "$program" | sed -n 's/^\s*DLL Name: //p' | tr 'A-Z' 'a-z' | sort -u)
[ -n "$imports" ] || { echo "no import table found in $program"; exit 1; }
status=0
for dll in $imports; do
  case " $allowed " in
    *" $dll "*) ;;
    *) echo "unexpected import: $dll (look it up on first use instead)"; status=1 ;;
  esac
done
[ $status -eq 0 ] && echo "imports: $(echo $imports)"
exit $status
