# A private Wine prefix for the Windows tests, made once and kept under build/.
# Usage: source scripts/lib/wine.sh; ensure_wine_prefix
WINE64=/usr/lib/wine/wine64
[ -x "$WINE64" ] || WINE64=$(command -v wine64 || command -v wine)

ensure_wine_prefix() {
  export WINEPREFIX="${SETUP_WINEPREFIX:-$PWD/build/wineprefix}"
  export WINEDEBUG=-all
  export WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d" # no Mono/Gecko prompts, no menus
  if [ ! -f "$WINEPREFIX/.setup-ready" ]; then
    rm -rf "$WINEPREFIX"
    "$WINE64" wineboot -i >/dev/null 2>&1 || true
    # Without a window manager (Xvfb) Wine waits about 2 s on every window it hides unless
    # it draws its own frames.
    "$WINE64" reg add 'HKCU\Software\Wine\X11 Driver' /v Managed /d N /f >/dev/null 2>&1
    local name
    for name in 宋体 SimSun 新宋体 NSimSun "MS Shell Dlg" "MS Shell Dlg 2" Tahoma; do
      "$WINE64" reg add 'HKCU\Software\Wine\Fonts\Replacements' /v "$name" \
        /d "WenQuanYi Micro Hei" /f >/dev/null 2>&1
    done
    "$WINE64" wineserver -w 2>/dev/null || wineserver -w 2>/dev/null || true
    touch "$WINEPREFIX/.setup-ready"
  fi
}
