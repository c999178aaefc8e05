# Finds the programs that scripts/deps installs, at the moment a script needs them. Scripts
# source their helpers before scripts/deps has run, and on a new machine nothing is
# installed yet then: a path looked up at source time would stay empty for the whole run.
# Usage: source scripts/lib/tools.sh; wine=$(find_tool wine64) || exit 1

# The Debian package that brings a program (scripts/deps installs each of them).
tool_package() { # program
  case $1 in
    wine64) echo wine64 ;;
    wine | wineserver) echo wine ;;
    nginx) echo nginx-light ;;
    Xvfb) echo xvfb ;;
    xdpyinfo | xwininfo) echo x11-utils ;;
    import | convert) echo imagemagick ;;
    fc-list) echo fontconfig ;;
    aria2c) echo aria2 ;;
    *) echo "$1" ;;
  esac
}

# Prints the path of a program, or says in one line which package is missing and fails.
find_tool() { # program
  local name=$1 path=""
  case $name in
    # Debian's wine64 loader is not on PATH; its wineserver may be only under /usr/lib/wine.
    wine64) path=/usr/lib/wine/wine64
      [ -x "$path" ] || path=$(command -v wine64 || command -v wine || true) ;;
    wineserver) path=$(command -v wineserver || echo /usr/lib/wine/wineserver) ;;
    nginx) path=$(command -v nginx || echo /usr/sbin/nginx) ;;
    *) path=$(command -v "$name" || true) ;;
  esac
  if [ -n "$path" ] && [ -x "$path" ]; then
    echo "$path"
    return 0
  fi
  echo "missing tool: $name (Debian package $(tool_package "$name"); scripts/deps installs it)" >&2
  return 1
}
