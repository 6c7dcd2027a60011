#!/usr/bin/env bash
# Each faulty customers table is refused by scripts/build-customers with exit code 2
# and a line naming the fault, before any build folder is made, and without a
# setting's value or the passphrase in what it prints.
#
#   table-refusals.sh WORK_DIR
set -euo pipefail
work=$1
repo=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
rm -rf "$work"
mkdir -p "$work"
cd "$work"
printf 'FtpIP=127.0.0.1\r\nFtpPassWord=pw-never-printed\r\nCompanyCode=C001\r\n' >c001.txt
printf 'passphrase never printed\n' >pass.txt
good=$'[C001]\nsettings = c001.txt\npassphrase = pass.txt\nversion = 1.4\n'

failures=0
# case name | the table (printf format) | extra options | what the refusal says
while IFS='|' read -r name table options want; do
  printf "$table" >table.txt
  rm -rf out tree
  status=0
  # shellcheck disable=SC2086 # the options are words
  "$repo/scripts/build-customers" table.txt --out out --build-dir tree $options >out.txt 2>&1 || status=$?
  if [ "$status" != 2 ] || ! grep -qF -- "$want" out.txt; then
    echo "FAIL ($name): exit $status, said: $(cat out.txt)"; failures=$((failures + 1))
  elif [ -e out ] || [ -e tree ]; then
    echo "FAIL ($name): a build folder was made"; failures=$((failures + 1))
  elif grep -q -e 'pw-never-printed' -e 'passphrase never printed' -e 'C009-secret' out.txt; then
    echo "FAIL ($name): a secret was printed: $(cat out.txt)"; failures=$((failures + 1))
  else
    echo "ok ($name): $(head -n 1 out.txt)"
  fi
done <<EOF2
another customer's settings|[C002]\nsettings = c001.txt\npassphrase = pass.txt\nversion = 1.4\n||C002: its settings' CompanyCode is not C002
values naming another code|[C001]\nsetting.CompanyCode=C009-secret\npassphrase = pass.txt\nversion = 1.4\n||C001: its settings' CompanyCode is not C001
a code in another case|[c001]\nsettings = c001.txt\npassphrase = pass.txt\nversion = 1.4\n||c001: its settings' CompanyCode is not c001
unknown key|[C001]\nsettings = c001.txt\npassphrase = pass.txt\nversoin = 1.4\n||table.txt:4: unknown key "versoin"
customer twice|${good//$'\n'/\\n}[c001]\nsettings = c001.txt\n||table.txt:5: customer c001 is in the table twice
settings twice over|[C001]\nsettings = c001.txt\nsetting.FtpIP=127.0.0.2\npassphrase = pass.txt\nversion = 1.4\n||C001: give settings = FILE or setting.NAME lines, not both
no settings|[C001]\npassphrase = pass.txt\nversion = 1.4\n||C001: no settings
missing settings file|[C001]\nsettings = gone.txt\npassphrase = pass.txt\nversion = 1.4\n||C001: no settings file at
no passphrase|[C001]\nsettings = c001.txt\nversion = 1.4\n||C001: no passphrase file
version with a blank|[C001]\nsettings = c001.txt\npassphrase = pass.txt\nversion = 1.4 beta\n||C001: version must be printable ASCII
no version|[C001]\nsettings = c001.txt\npassphrase = pass.txt\n||C001: version must be printable ASCII
product with a backslash|${good//$'\n'/\\n}product = Acme\\\\Remote\n||C001: product must be
bad min-serial|${good//$'\n'/\\n}min-serial = 12a\n||C001: min-serial must be a decimal number
code with a blank|[C 001]\n||table.txt:1: a customer code is letters, digits
missing release key|release-key = none.pem\n${good//$'\n'/\\n}||C001: no release key file at
a setting before any customer|setting.FtpIP=1.2.3.4\n${good//$'\n'/\\n}||table.txt:1: a setting before any [CODE]
no customer|publisher = Acme\n||names no customer
a line that is neither|[C001]\njust words\n||table.txt:2: not a [CODE] line nor a key = value line
only a customer not there|${good//$'\n'/\\n}|--only C404|no customer C404 in table.txt
half a certificate|${good//$'\n'/\\n}|--sign-cert c001.txt|--sign-cert and --sign-key name the certificate and its key
EOF2
[ "$failures" = 0 ] || exit 1
echo "PASS (customers table refusals)"
