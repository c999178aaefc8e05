#!/usr/bin/env bash
# setupcheck against the nginx of the fixture: a row that answers, a 404, an http:// address
# that moves to https, a server without ranges, a wrong pin and local files; then --pin,
# whose output must be the input byte for byte but for the pins, in UTF-8, UTF-16 and
# GB18030 alike.
# Usage: setupcheck_nginx.sh NGINX_DIR SETUPCHECK-COMMAND...
set -euo pipefail
nginx_dir=$1
shift
check=("$@")

fail() {
  echo "$*"
  exit 1
}
if [ ! -f "$nginx_dir/port" ]; then
  echo "nginx is not running: skipped"
  exit 0
fi
port=$(cat "$nginx_dir/port")
read -r tls_port _ <"$nginx_dir/tls-ports"
served=setupcheck-$$
work=$(mktemp -d /tmp/setup-setupcheck.XXXXXX)
trap 'rm -rf "$work" "${nginx_dir:?}/www/$served"' EXIT
mkdir -p "$nginx_dir/www/$served" "$work/pack/runtimes"
head -c 300000 /dev/urandom >"$nginx_dir/www/$served/setup.exe"
sum=$(sha256sum "$nginx_dir/www/$served/setup.exe" | cut -c1-64)
wrong=$(printf '0%.0s' $(seq 64))
echo local >"$work/pack/runtimes/vc.exe"
here=http://127.0.0.1:$port/$served
cd "$work/pack"

# The file as a site writes it (CR LF), and as --pin must give it back.
write_ini() { # pin for the good rows, pin for the wrongly pinned one
  local p=${1:+#sha256=$1} w=${2:-$wrong}
  printf '%s\r\n' "; 演示包" "[Config]" "Title=检查" "" "[Windows 7]" \
    "好=$here/setup.exe$p" \
    "没有=$here/missing.exe" \
    "转到=http://127.0.0.1:$port/to-https/$served/setup.exe$p" \
    "无范围 = \"https://127.0.0.1:$tls_port/norange/$served/setup.exe$p\"  " \
    "错的=$here/setup.exe?v=2#sha256=$w" \
    "本地=runtimes\\vc.exe" \
    "缺=runtimes\\none.exe"
}
write_ini >Setup.ini
write_ini "$sum" "$sum" >expected.ini

# The check alone: each row's finding on its line, the table, and exit 1 for the errors.
status=0
"${check[@]}" -q >report.txt || status=$?
[ "$status" -eq 1 ] || fail "exit $status, expected 1: $(cat report.txt)"
expect() { # pattern, what it shows
  grep -qE "$1" report.txt || fail "no $2 in the report: $(cat report.txt)"
}
expect '^Setup.ini: UTF-8$|Setup.ini: UTF-8$' "encoding"
expect "^Setup.ini:6: note: .*no #sha256= pin" "note on the row without a pin"
expect "^Setup.ini:7: error: \[Windows 7\] \"没有\": the server answered 404 Not Found" "404"
expect "^Setup.ini:8: note: .*redirects to https://127.0.0.1:$tls_port/$served/setup.exe" \
  "http to https"
expect "^Setup.ini:9: note: .*does not serve ranges" "server without ranges"
expect "^Setup.ini:12: error: .*not found: .*none.exe" "missing local file"
expect "^  6 +好 +remote +200 +293.0 KiB +saved as setup.exe$" "table row of the good one"
expect "TLS: TLS 1\.[23], certificate verified" "TLS"
expect "ranges: served \(206 to bytes=0-0, bytes 0-0/300000\)" "ranges"
expect "^  11 +本地 +local +ok +6 B +.*vc.exe\"" "local row"
expect "^2 errors, " "count"
echo "check: ok"

# The same as JSON, and one system only.
"${check[@]}" -q --json -s "windows 7" >report.json || true
grep -q '"status": "404"' report.json || fail "no 404 in the JSON: $(cat report.json)"
grep -q '"errors": 2' report.json || fail "not 2 errors in the JSON: $(cat report.json)"
status=0
"${check[@]}" -q --system "Windows 12" >/dev/null 2>&1 || status=$?
[ "$status" -eq 2 ] || fail "an unknown system: exit $status, expected 2"
echo "json and --system: ok"

# From another folder: --dir names the installer's folder (Setup.ini and the local files are
# found there), while -o is a path from where the command stands.
status=0
(cd "$work" && "${check[@]}" -q --dir pack --pin -o outside.ini >pack/outside.txt) || status=$?
[ "$status" -eq 1 ] || fail "--dir: exit $status, expected 1: $(cat outside.txt)"
cmp "$work/outside.ini" expected.ini || fail "--dir --pin -o: the output differs"
grep -qE "^  11 +本地 +local +ok " outside.txt || fail "--dir: the local row: $(cat outside.txt)"
echo "--dir: ok"

# --pin in each encoding: the output is the input with the pins and nothing else changed.
to_utf16() { printf '\xff\xfe'; iconv -f UTF-8 -t UTF-16LE; }
for encoding in utf-8 utf-16 gb18030; do
  case $encoding in
    utf-8) convert=(cat) ;;
    utf-16) convert=(to_utf16) ;;
    gb18030) convert=(iconv -f UTF-8 -t GB18030) ;;
  esac
  "${convert[@]}" <Setup.ini >"in-$encoding.ini"
  "${convert[@]}" <expected.ini >"want-$encoding.ini"
  status=0
  "${check[@]}" -q --pin "in-$encoding.ini" -o "out-$encoding.ini" >"pin-$encoding.txt" ||
    status=$?
  [ "$status" -eq 1 ] || fail "--pin $encoding: exit $status, expected 1: $(cat "pin-$encoding.txt")"
  cmp "out-$encoding.ini" "want-$encoding.ini" ||
    fail "--pin $encoding: the output differs from the expected bytes"
  grep -q "the file's SHA-256 is $sum, not the pinned $wrong" "pin-$encoding.txt" ||
    fail "--pin $encoding: the wrong pin is not named: $(cat "pin-$encoding.txt")"
done
# Without -o the file goes to standard output and the report to standard error.
"${check[@]}" -q --pin in-utf-16.ini >stdout.ini 2>stderr.txt || true
cmp stdout.ini want-utf-16.ini || fail "--pin to standard output differs"
grep -q "^3 errors, " stderr.txt || fail "the report is not on standard error: $(cat stderr.txt)"
echo "--pin: ok"

# A file without errors: exit 0, and pinning it again changes nothing.
grep -v -e '没有' -e '缺' want-utf-8.ini >good.ini
status=0
"${check[@]}" -q --pin good.ini -o again.ini >good.txt || status=$?
[ "$status" -eq 0 ] || fail "a good file: exit $status, expected 0: $(cat good.txt)"
cmp good.ini again.ini || fail "pinning a pinned file changed it"
# Pinned in place: the file is replaced whole, and nothing is left beside it.
cp in-utf-8.ini inplace.ini
"${check[@]}" -q --pin inplace.ini -o inplace.ini >inplace.txt || true
cmp inplace.ini want-utf-8.ini || fail "--pin -o over its own input differs from the expected bytes"
[ ! -e inplace.ini.new ] || fail "--pin -o left inplace.ini.new behind"

# A row with mirrors: every address is asked; the one that is down, the one that serves
# another size and the one without ranges are named, the row shows the first that serves it;
# --pin pins the row once. A row whose pins differ is reported and left as it is.
head -c 299999 "$nginx_dir/www/$served/setup.exe" >"$nginx_dir/www/$served/short.exe"
mirrors="http://127.0.0.1:1/setup.exe | $here/setup.exe | https://127.0.0.1:$tls_port/norange/$served/setup.exe | $here/short.exe"
differ="$here/setup.exe#sha256=$sum | $here/short.exe#sha256=$wrong"
printf '%s\r\n' "[Windows 7]" "镜像=$mirrors" "两个=$differ" >mirrors.ini
printf '%s\r\n' "[Windows 7]" "镜像=$mirrors#sha256=$sum" "两个=$differ" >mirrors-want.ini
status=0
"${check[@]}" -q --pin mirrors.ini -o mirrors-out.ini >mirrors.txt || status=$?
[ "$status" -eq 1 ] || fail "mirrors: exit $status, expected 1: $(cat mirrors.txt)"
expect_mirrors() { # pattern, what it shows
  grep -qE "$1" mirrors.txt || fail "no $2 in the report: $(cat mirrors.txt)"
}
expect_mirrors "^mirrors.ini:2: error: .*address 1 of 4 \(http://127.0.0.1:1/setup.exe\) failed: cannot connect" \
  "mirror that is down"
expect_mirrors "^mirrors.ini:2: note: .*address 3 of 4 \(https://.*/norange/.*\) serves no ranges" \
  "mirror without ranges"
expect_mirrors "^mirrors.ini:2: error: .*address 4 of 4 \(.*short.exe\) serves 299999 bytes, address 2 serves 300000" \
  "mirror of another size"
expect_mirrors "^  2 +镜像 +remote +200 +293.0 KiB +saved as setup.exe$" "row served by its second address"
expect_mirrors "^mirrors.ini:3: error: .*two different SHA-256 digests" "row whose pins differ"
expect_mirrors "^  3 +两个 +remote +bad pin " "table row whose pins differ"
cmp mirrors-out.ini mirrors-want.ini || fail "--pin of mirrors: $(cat mirrors-out.ini)"
echo "mirrors: ok"

# A pack in another folder, named as a path: its findings carry that path, its local rows
# are found beside it. Servers that give no answer get no status of HTTP's: a refused
# connection, an unknown host, a certificate of an unknown CA; an ftp:// row is said to be
# no address the installer downloads; an empty file is an error.
read -r _ _ _ _ unknown_ca_port _ <"$nginx_dir/tls-ports"
mkdir -p "$work/other"
echo local >"$work/other/vc.exe"
printf '%s\r\n' "[Config]" "Title=无应答" "Agent=SetupCheck-Test/1.0" "[Windows 7]" \
  "停机=http://127.0.0.1:1/setup.exe" \
  "无名=http://no-such-host.invalid/setup.exe" \
  "生证=https://127.0.0.1:$unknown_ca_port/$served/setup.exe" \
  "本地=vc.exe" \
  "文件传输=ftp://127.0.0.1/setup.exe" >"$work/other/Setup.ini"
status=0
"${check[@]}" -q ../other/Setup.ini >other.txt || status=$?
[ "$status" -eq 1 ] || fail "other folder: exit $status, expected 1: $(cat other.txt)"
expect_other() { # pattern, what it shows
  grep -qE "$1" other.txt || fail "no $2 in the report: $(cat other.txt)"
}
expect_other "^\.\./other/Setup\.ini:5: error: .*cannot connect to 127\.0\.0\.1:1" "refused, by path"
expect_other "^  5 +停机 +remote +no connection +- +cannot connect" "refused row"
expect_other "^  6 +无名 +remote +unknown host +- " "unknown host row"
expect_other "^  7 +生证 +remote +certificate +- +.*not trusted" "untrusted certificate row"
expect_other "^  8 +本地 +local +ok " "local row beside the file"
expect_other "^\.\./other/Setup\.ini:9: error: .*only http:// and https://" "ftp row"
expect_other "^  Agent: SetupCheck-Test/1\.0$" "the agent"
! grep -qE " 404 " other.txt || fail "an invented 404 in the report: $(cat other.txt)"
"${check[@]}" -q --json ../other/Setup.ini >other.json || true
! grep -q '"status": "404"' other.json || fail "an invented 404 in the JSON: $(cat other.json)"
grep -q '"status": "no connection"' other.json || fail "no status word in the JSON: $(cat other.json)"
: >"$work/other/Setup.ini"
status=0
"${check[@]}" -q ../other/Setup.ini >empty.txt || status=$?
[ "$status" -eq 1 ] || fail "an empty file: exit $status, expected 1: $(cat empty.txt)"
grep -q "the file is empty" empty.txt || fail "the empty file is not named: $(cat empty.txt)"
echo "no answer, other folder, empty file: ok"

# --ca-certificate trusts a private server's CA besides the system's store (on Linux the
# store is emptied for the run; Wine's prefix trusts the CA anyway).
printf '%s\r\n' "[Windows 7]" "好=https://127.0.0.1:$tls_port/$served/setup.exe" >"$work/other/Setup.ini"
if [[ "${check[0]}" != *wine* ]]; then
  SSL_CERT_FILE=/dev/null "${check[@]}" -q ../other/Setup.ini >untrusted.txt || true
  grep -qE "^  2 +好 +remote +certificate " untrusted.txt ||
    fail "trusted without the store: $(cat untrusted.txt)"
fi
status=0
SSL_CERT_FILE=/dev/null "${check[@]}" -q --ca-certificate "$nginx_dir/tls/ca.pem" \
  ../other/Setup.ini >trusted.txt || status=$?
grep -qE "^  2 +好 +remote +200 " trusted.txt || fail "--ca-certificate: $(cat trusted.txt)"
status=0
"${check[@]}" -q --ca-certificate "$work/other/vc.exe" ../other/Setup.ini >/dev/null 2>&1 ||
  status=$?
[ "$status" -eq 2 ] || fail "--ca-certificate without a certificate: exit $status, expected 2"
echo "--ca-certificate: ok"
echo "setupcheck against nginx: ok"
