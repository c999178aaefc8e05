# A private Wine prefix for the Windows tests, made once and kept under build/.
# Usage: source scripts/lib/wine.sh; ensure_wine_prefix || stop
# It returns non-zero, with the reason, when no usable prefix could be made: tests must not
# run in a half-made one. It sets WINE64 and WINESERVER, looked up only then: this file is
# sourced before scripts/deps has installed Wine on a new machine.
source "$(dirname "${BASH_SOURCE[0]}")/tools.sh"
WINE_CJK_FONT="WenQuanYi Micro Hei"

ensure_wine_prefix() {
  WINE64=$(find_tool wine64) && WINESERVER=$(find_tool wineserver) || return 1
  export WINEPREFIX="${SETUP_WINEPREFIX:-$PWD/build/wineprefix}"
  export WINEDEBUG=-all
  export WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d" # no Mono/Gecko prompts, no menus
  [ -f "$WINEPREFIX/.setup-ready" ] && return 0
  # Chinese texts are drawn with this font; without it every window test shows boxes.
  local fc_list
  fc_list=$(find_tool fc-list) || return 1
  if ! "$fc_list" : family | grep -qF "$WINE_CJK_FONT"; then
    echo "wine prefix: the font '$WINE_CJK_FONT' is not installed (fonts-wqy-microhei)" >&2
    return 1
  fi
  local try log
  for try in 1 2 3; do
    log="${WINEPREFIX%/}.try$try.log"
    # A server left from an earlier attempt would serve the new prefix from stale state.
    WINEPREFIX="$WINEPREFIX" "$WINESERVER" -k >/dev/null 2>&1 || true
    rm -rf "$WINEPREFIX"
    mkdir -p "$(dirname "$WINEPREFIX")"
    if make_wine_prefix >"$log" 2>&1 && wine_prefix_usable 2>>"$log"; then
      touch "$WINEPREFIX/.setup-ready"
      rm -f "$log"
      return 0
    fi
    echo "wine prefix incomplete (try $try, see $log), making it again" >&2
  done
  echo "could not make a Wine prefix in $WINEPREFIX:" >&2
  tail -n 5 "$log" >&2
  return 1
}

# wineboot returns before the prefix is filled, and on a machine where Wine never ran the
# first start also builds caches: every step waits for all processes of the prefix.
make_wine_prefix() {
  timeout 600 "$WINE64" wineboot -i || return 1
  timeout 600 "$WINESERVER" -w || return 1
  # Without a window manager (Xvfb) Wine waits about 2 s on every window it hides unless
  # it draws its own frames.
  "$WINE64" reg add 'HKCU\Software\Wine\X11 Driver' /v Managed /d N /f || return 1
  local name
  for name in 宋体 SimSun 新宋体 NSimSun "MS Shell Dlg" "MS Shell Dlg 2" Tahoma; do
    "$WINE64" reg add 'HKCU\Software\Wine\Fonts\Replacements' /v "$name" \
      /d "$WINE_CJK_FONT" /f || return 1
  done
  timeout 600 "$WINESERVER" -w
}

# What the tests rely on: the system DLLs, and the settings above written to the registry.
wine_prefix_usable() {
  local sys="$WINEPREFIX/drive_c/windows/system32"
  [ -f "$sys/kernel32.dll" ] && [ -f "$sys/user32.dll" ] || {
    echo "no system DLLs in $sys" >&2
    return 1
  }
  grep -q '"Managed"="N"' "$WINEPREFIX/user.reg" || {
    echo "the X11 driver setting is missing from user.reg" >&2
    return 1
  }
  grep -qF "\"SimSun\"=\"$WINE_CJK_FONT\"" "$WINEPREFIX/user.reg" || {
    echo "the font replacements are missing from user.reg" >&2
    return 1
  }
}
