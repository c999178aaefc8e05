# A private Wine prefix for the Windows tests, made once and kept under build/.
# Usage: source scripts/lib/wine.sh; ensure_wine_prefix
WINE64=/usr/lib/wine/wine64
[ -x "$WINE64" ] || WINE64=$(command -v wine64 || command -v wine)
WINESERVER=$(command -v wineserver || echo /usr/lib/wine/wineserver)

ensure_wine_prefix() {
  export WINEPREFIX="${SETUP_WINEPREFIX:-$PWD/build/wineprefix}"
  export WINEDEBUG=-all
  export WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d" # no Mono/Gecko prompts, no menus
  [ -f "$WINEPREFIX/.setup-ready" ] && return 0
  local try
  for try in 1 2 3; do
    rm -rf "$WINEPREFIX"
    "$WINE64" wineboot -i >/dev/null 2>&1 || true
    # wineboot returns before the prefix is filled; wait for every process of the prefix.
    "$WINESERVER" -w
    # Without a window manager (Xvfb) Wine waits about 2 s on every window it hides unless
    # it draws its own frames.
    "$WINE64" reg add 'HKCU\Software\Wine\X11 Driver' /v Managed /d N /f >/dev/null 2>&1
    local name
    for name in 宋体 SimSun 新宋体 NSimSun "MS Shell Dlg" "MS Shell Dlg 2" Tahoma; do
      "$WINE64" reg add 'HKCU\Software\Wine\Fonts\Replacements' /v "$name" \
        /d "WenQuanYi Micro Hei" /f >/dev/null 2>&1
    done
    "$WINESERVER" -w
    if [ -f "$WINEPREFIX/drive_c/windows/system32/kernel32.dll" ]; then
      touch "$WINEPREFIX/.setup-ready"
      return 0
    fi
    echo "wine prefix incomplete (try $try), making it again" >&2
  done
  echo "could not make a Wine prefix in $WINEPREFIX" >&2
  return 1
}
