#!/usr/bin/env bash
# Runs a Windows program under Wine as on a system without TLS 1.2 (Windows XP, whose TLS
# stops at 1.0): TLS 1.2 is switched off for clients in the prefix's registry for the run,
# then switched on again. The program sees SETUP_TLS_WITHOUT_TLS12=1.
# Usage: without-tls12.sh WINE PROGRAM ARGS...
set -uo pipefail
key='HKLM\System\CurrentControlSet\Control\SecurityProviders\SCHANNEL\Protocols\TLS 1.2\Client'
wine=$1
shift
"$wine" reg add "$key" /v Enabled /t REG_DWORD /d 0 /f >/dev/null 2>&1 || exit 1
trap '"$wine" reg delete "$key" /f >/dev/null 2>&1' EXIT
SETUP_TLS_WITHOUT_TLS12=1 "$wine" "$@"
