# The emulated 32-bit Windows that runs the release build (build/win32).
#
# This machine's kernel runs no 32-bit code, so the 32-bit half of Wine runs under qemu's
# user-mode emulator: Debian's Wine with its i386 part (wine32:i386 beside wine64) in a
# private Debian chroot, and qemu-i386 registered in binfmt_misc for i386 ELF programs only.
# The machine's own Wine stays as it is.
#
# The chroot is made once per machine and shared by every clone of the project (a fresh
# clone in CI reuses it): it lives in $SETUP_I686_HOME (default /var/lib/setup-i686,
# about 3 GB). It carries the hashes of the recipe it was made from; a changed recipe makes
# the changed part again. Each build folder gets its own Wine prefix, a copy of a template made with the
# chroot.
#
# Usage (as root, with an X display for the prefix):
#   source scripts/lib/i686.sh
#   ensure_i686 || stop           the chroot, the binfmt_misc entry, the prefix template
#   ensure_i686_prefix || stop    exports WINEPREFIX (build/wineprefix-i686)
#   scripts/wine-i686 PROGRAM.exe ARGS...
# Nothing is looked up or written when this file is sourced.

I686_SUITE=bookworm
I686_BINFMT_NAME=setup-i686
I686_CJK_FONT="WenQuanYi Micro Hei"
# Inside the chroot.
I686_TEMPLATE=/opt/setup-i686/prefix-template

i686_home() { echo "${SETUP_I686_HOME:-/var/lib/setup-i686}"; }
i686_root() { echo "$(i686_home)/root"; }
i686_qemu() { echo "$(i686_home)/bin/qemu-i386"; }
i686_say() { echo "i686: $*" >&2; }

# The packages inside. Wine loads the X and TLS libraries at run time (they are only
# recommended), so both halves name them. The window tests send real input events with
# xdotool through the shell of the machine Wine runs on, which is the chroot.
i686_packages() {
  local x pkgs="wine wine64 wine32:i386 libwine libwine:i386 fonts-wqy-microhei fontconfig locales"
  pkgs+=" xdotool"
  for x in libxrender1 libxrandr2 libxcursor1 libxi6 libxinerama1 libxcomposite1 libxfixes3 \
    libxxf86vm1 libxext6 libgnutls30; do
    pkgs+=" $x $x:i386"
  done
  echo "$pkgs"
}

# What the chroot is made from, in three layers, each with the hash of its own steps and of
# the layers below: the base system, the packages, the prefix template. A changed layer is
# made again with everything above it; a changed base makes a new chroot.
i686_hash() { sha256sum | cut -c1-16; }
i686_base_hash() { { echo "$I686_SUITE"; declare -f i686_make_base; } | i686_hash; }
i686_packages_hash() { { i686_base_hash; i686_packages; declare -f i686_install_packages; } | i686_hash; }
i686_template_hash() {
  { i686_packages_hash; echo "$I686_TEMPLATE $I686_CJK_FONT"; declare -f i686_make_template i686_template_script; } | i686_hash
}

# The mirror the machine's own apt uses.
i686_mirror() {
  local u
  u=$(awk '/^URIs:/ { print $2; exit }' /etc/apt/sources.list.d/*.sources 2>/dev/null)
  [ -n "$u" ] || u=$(awk '$1 == "deb" { for (i = 2; i <= NF; i++) if ($i ~ /:\/\//) { print $i; exit } }' \
    /etc/apt/sources.list /etc/apt/sources.list.d/*.list 2>/dev/null)
  [ -n "$u" ] && echo "$u"
}

# Runs a command inside a chroot, in a mount namespace of its own: /proc, /dev, /sys, the
# host's /tmp (test fixtures hand their paths to the programs, and the X display's socket
# is there) and the folders named in I686_BINDS (newline-separated) at their own paths.
# The command replaces the calling shell (exec all the way, so a signal sent to the caller
# reaches the program itself): call it last, or in a subshell.
i686_in_root() { # root, command...
  local root=$1
  shift
  PATH=/usr/sbin:/sbin:$PATH exec unshare --mount --propagation private /bin/bash -c '
    set -e
    R=$1 binds=$2
    shift 2
    mount -t proc proc "$R/proc"
    mount --rbind /dev "$R/dev"
    mount --rbind /sys "$R/sys"
    mount --bind /tmp "$R/tmp"
    while IFS= read -r d; do
      [ -n "$d" ] || continue
      mkdir -p "$R$d" && mount --bind "$d" "$R$d"
    done <<<"$binds"
    exec chroot "$R" /usr/bin/env --chdir="${I686_CWD:-/}" HOME=/root \
      PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin "$@"
  ' i686_in_root "$root" "${I686_BINDS:-}" "$@"
}

# debootstrap, i386 added to dpkg, /etc/hosts (debootstrap writes none: without it
# "localhost" does not resolve), and qemu-i386 from backports (bookworm's own qemu 7.2 takes
# over a minute to start each 32-bit process).
i686_make_base() { # root, log
  local root=$1 log=$2 mirror
  mirror=$(i686_mirror) || { i686_say "found no Debian mirror in the machine's apt sources"; return 1; }
  nice -n 10 debootstrap --variant=minbase --arch=amd64 "$I686_SUITE" "$root" "$mirror" >>"$log" 2>&1 ||
    { i686_say "debootstrap of $I686_SUITE from $mirror failed (see $log)"; return 1; }
  # apt inside uses the machine's sources and settings (a proxy, say), plus backports.
  rm -f "$root/etc/apt/sources.list"
  cp /etc/apt/sources.list.d/*.sources /etc/apt/sources.list.d/*.list "$root/etc/apt/sources.list.d/" 2>/dev/null
  cp /etc/apt/sources.list "$root/etc/apt/" 2>/dev/null
  cp /etc/apt/apt.conf.d/* "$root/etc/apt/apt.conf.d/" 2>/dev/null
  printf 'Types: deb\nURIs: %s\nSuites: %s-backports\nComponents: main\nSigned-By: /usr/share/keyrings/debian-archive-keyring.gpg\n' \
    "$mirror" "$I686_SUITE" >"$root/etc/apt/sources.list.d/setup-i686-backports.sources"
  cp /etc/resolv.conf "$root/etc/resolv.conf" 2>/dev/null
  printf '127.0.0.1\tlocalhost\n127.0.1.1\t%s\n::1\tlocalhost ip6-localhost ip6-loopback\n' \
    "$(hostname)" >"$root/etc/hosts"
  (i686_in_root "$root" /bin/sh -c "set -e; dpkg --add-architecture i386; apt-get update
    mkdir -p /tmp/setup-i686-qemu.\$\$ && cd /tmp/setup-i686-qemu.\$\$
    apt-get download qemu-user/$I686_SUITE-backports && dpkg-deb -x qemu-user_*.deb x
    mkdir -p /opt/setup-i686 && cp x/usr/bin/qemu-i386 /opt/setup-i686/
    cd / && rm -rf /tmp/setup-i686-qemu.\$\$") >>"$log" 2>&1 ||
    { i686_say "apt inside the chroot could not fetch qemu-user from $I686_SUITE-backports (see $log)"; return 1; }
  mkdir -p "$(dirname "$(i686_qemu)")"
  cp "$root/opt/setup-i686/qemu-i386" "$(i686_qemu).new" && mv -f "$(i686_qemu).new" "$(i686_qemu)"
}

# Wine of both halves and the rest of the packages, and the Chinese locale. Some i386
# maintainer scripts run i386 programs: the emulator must serve by then.
i686_install_packages() { # root, log
  local root=$1 log=$2
  i686_register_binfmt || return 1
  (i686_in_root "$root" /bin/sh -c "apt-get update && apt-get -o DPkg::Lock::Timeout=900 install -y --no-install-recommends $(i686_packages) &&
    localedef -i zh_CN -f UTF-8 zh_CN.UTF-8 && apt-get clean") >>"$log" 2>&1 ||
    { i686_say "installing Wine (amd64 and i386) inside the chroot failed (see $log)"; return 1; }
}

# binfmt_misc: i386 ELF executables (ELF32, little-endian, e_machine 3) start under
# qemu-i386. Nothing else matches, and the entry has a name of its own. Flag F opens the
# emulator now, so it also serves inside the chroot.
i686_register_binfmt() {
  local dir=/proc/sys/fs/binfmt_misc qemu
  qemu=$(i686_qemu)
  [ -x "$qemu" ] || { i686_say "no emulator at $qemu"; return 1; }
  [ -f "$dir/status" ] || mount -t binfmt_misc binfmt_misc "$dir" ||
    { i686_say "cannot mount binfmt_misc"; return 1; }
  if [ -f "$dir/$I686_BINFMT_NAME" ]; then
    # The emulator file the entry opened must be the one there now.
    if grep -qx "interpreter $qemu" "$dir/$I686_BINFMT_NAME" &&
      [ ! "$qemu" -nt "$dir/$I686_BINFMT_NAME" ]; then
      return 0
    fi
    echo -1 >"$dir/$I686_BINFMT_NAME"
  fi
  echo ":$I686_BINFMT_NAME:M::\\x7fELF\\x01\\x01\\x01\\x00\\x00\\x00\\x00\\x00\\x00\\x00\\x00\\x00\\x02\\x00\\x03\\x00:\\xff\\xff\\xff\\xff\\xff\\xfe\\xfe\\x00\\xff\\xff\\xff\\xff\\xff\\xff\\xff\\xff\\xfe\\xff\\xff\\xff:$qemu:F" \
    >"$dir/register" || { i686_say "cannot register the binfmt_misc entry $I686_BINFMT_NAME"; return 1; }
}

# The Wine prefix every build folder copies: 64-bit Wine with its 32-bit half, Wine's own
# window frames (no window manager under Xvfb: without them Wine waits on every hidden
# window) and the Chinese dialog fonts replaced by one that is installed.
i686_template_script() {
  cat <<'EOF'
set -e
export WINEPREFIX=$1 WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d"
timeout 900 /usr/lib/wine/wine64 wineboot -i
timeout 900 /usr/lib/wine/wineserver -w
/usr/lib/wine/wine64 reg add 'HKCU\Software\Wine\X11 Driver' /v Managed /d N /f
for name in 宋体 SimSun 新宋体 NSimSun "MS Shell Dlg" "MS Shell Dlg 2" Tahoma; do
  /usr/lib/wine/wine64 reg add 'HKCU\Software\Wine\Fonts\Replacements' /v "$name" /d "$2" /f
done
timeout 900 /usr/lib/wine/wineserver -w
test -f "$WINEPREFIX/drive_c/windows/syswow64/kernel32.dll"
grep -q '"Managed"="N"' "$WINEPREFIX/user.reg"
grep -qF "\"SimSun\"=\"$2\"" "$WINEPREFIX/user.reg"
EOF
}

i686_make_template() { # root, log
  local root=$1 log=$2
  [ -n "${DISPLAY:-}" ] || { i686_say "no X display for making the Wine prefix"; return 1; }
  i686_template_script >"$root/opt/setup-i686/make-template.sh"
  rm -rf "$root$I686_TEMPLATE.new"
  (i686_in_root "$root" /usr/bin/env LC_ALL=zh_CN.UTF-8 /bin/bash /opt/setup-i686/make-template.sh \
    "$I686_TEMPLATE.new" "$I686_CJK_FONT") >>"$log" 2>&1 ||
    { i686_say "making the Wine prefix inside the chroot failed (see $log)"; return 1; }
  rm -rf "$root$I686_TEMPLATE" && mv "$root$I686_TEMPLATE.new" "$root$I686_TEMPLATE"
}

# Makes what is missing or was made from another recipe, and registers the emulator. One
# caller at a time makes it; the others wait.
ensure_i686() {
  local home root tool
  [ "$(id -u)" -eq 0 ] || { i686_say "needs root (chroot, mounts, binfmt_misc)"; return 1; }
  for tool in debootstrap unshare chroot flock sha256sum; do
    command -v "$tool" >/dev/null || { i686_say "$tool is missing (scripts/deps installs it)"; return 1; }
  done
  home=$(i686_home)
  root=$(i686_root)
  mkdir -p "$home" || { i686_say "cannot make $home"; return 1; }
  (
    flock 9
    renice -n 10 $BASHPID >/dev/null
    t0=$SECONDS
    log="$home/make.log"
    made() { i686_say "$1 made in $((SECONDS - t0)) s"; }
    stamp() { cat "$1/.setup-i686-$2" 2>/dev/null; }
    if [ "$(stamp "$root" base)" != "$(i686_base_hash)" ]; then
      : >"$log"
      i686_say "making the emulated 32-bit Windows in $root (minutes; log in $log)"
      rm -rf "$root.new"
      i686_make_base "$root.new" "$log" && i686_install_packages "$root.new" "$log" &&
        i686_make_template "$root.new" "$log" || exit 1
      i686_base_hash >"$root.new/.setup-i686-base"
      i686_packages_hash >"$root.new/.setup-i686-packages"
      i686_template_hash >"$root.new/.setup-i686-template"
      # Another recipe's chroot goes only once the new one is whole.
      [ ! -d "$root" ] || mv "$root" "$root.old.$$"
      mv "$root.new" "$root"
      rm -rf "$root.old.$$"
      made "the chroot was"
    fi
    if [ "$(stamp "$root" packages)" != "$(i686_packages_hash)" ]; then
      i686_say "installing the chroot's packages again (log in $log)"
      rm -f "$root/.setup-i686-packages"
      i686_install_packages "$root" "$log" || exit 1
      i686_packages_hash >"$root/.setup-i686-packages"
      made "its packages were"
    fi
    if [ "$(stamp "$root" template)" != "$(i686_template_hash)" ]; then
      i686_say "making the prefix template again (log in $log)"
      rm -f "$root/.setup-i686-template"
      i686_make_template "$root" "$log" || exit 1
      i686_template_hash >"$root/.setup-i686-template"
      made "the prefix template was"
    fi
    i686_register_binfmt
  ) 9>"$home/lock"
}

# The build folder's own prefix, a copy of the chroot's template; the copy is made again
# when the chroot was.
ensure_i686_prefix() {
  local template want
  export WINEPREFIX="${SETUP_I686_WINEPREFIX:-$PWD/build/wineprefix-i686}"
  export WINEDEBUG=-all
  export WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d"
  template="$(i686_root)$I686_TEMPLATE"
  want=$(cat "$(i686_root)/.setup-i686-template" 2>/dev/null)
  [ -n "$want" ] || { i686_say "no emulated 32-bit Windows (ensure_i686 makes it)"; return 1; }
  [ "$(cat "$WINEPREFIX/.setup-i686" 2>/dev/null)" = "$want" ] && return 0
  rm -rf "$WINEPREFIX"
  mkdir -p "$(dirname "$WINEPREFIX")"
  # The prefix is 1.3 GB, nearly all of it Wine's programs and tables, which nothing
  # writes: they are links to the template's where the file system allows. Every other file
  # (the registry, win.ini, ...) is the prefix's own copy.
  if cp -al "$template" "$WINEPREFIX" 2>/dev/null; then
    (cd "$WINEPREFIX" && find . -type f -regextype egrep \
      ! -iregex '.*\.(dll|exe|nls|drv|sys|vxd|ocx|cpl|acm|tlb|ds|ax|com)' -print0 |
      while IFS= read -r -d '' f; do
        cp -p "$f" "$f.own" && mv -f "$f.own" "$f" || exit 1
      done) || { i686_say "cannot copy the prefix template's files to $WINEPREFIX"; return 1; }
  else
    rm -rf "$WINEPREFIX"
    cp -a "$template" "$WINEPREFIX" || { i686_say "cannot copy the prefix template to $WINEPREFIX"; return 1; }
  fi
  echo "$want" >"$WINEPREFIX/.setup-i686"
}

# Runs a Windows program (32- or 64-bit) with the chroot's Wine. The repository, the current
# folder and the program's folder are seen inside at their own paths.
i686_wine() { # program, args...
  local root repo d binds=""
  root=$(i686_root)
  [ -f "$root/.setup-i686-template" ] ||
    { i686_say "no emulated 32-bit Windows in $root (scripts/test makes it)"; return 2; }
  repo=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
  export WINEPREFIX="${WINEPREFIX:-$repo/build/wineprefix-i686}"
  export WINEDEBUG="${WINEDEBUG:--all}"
  export WINEDLLOVERRIDES="${WINEDLLOVERRIDES:-mscoree,mshtml=;winemenubuilder.exe=d}"
  for d in "$repo" "$PWD" "$(cd "$(dirname "$1")" 2>/dev/null && pwd)" "$(dirname "$WINEPREFIX")"; do
    case "$d" in
      "" | / | /tmp | /tmp/* | /proc | /proc/* | /sys | /sys/* | /dev | /dev/* | /run | /run/* | \
        /usr | /usr/* | /etc | /etc/* | /bin | /bin/* | /sbin | /sbin/* | /lib* | /var | /var/* | \
        /boot | /boot/* | /opt | /opt/* | /root) continue ;;
    esac
    binds+="$d"$'\n'
  done
  # Wine's server grows a file that a mapping needs, so under a file-size limit (a full disk
  # in the tests) the program needs a server of its own that shares the limit: one already
  # serving the prefix is let end first.
  if [ "$(ulimit -f)" != unlimited ]; then
    (I686_BINDS=$binds i686_in_root "$root" /usr/lib/wine/wineserver -w)
  fi
  # The 32-bit loader: it runs a 32-bit program in its own process (and hands a 64-bit one
  # to the 64-bit loader), so a signal sent to this process reaches the program. The 64-bit
  # loader would start a 32-bit program as a child of start.exe.
  I686_BINDS=$binds I686_CWD=$PWD i686_in_root "$root" /usr/lib/wine/wine "$@"
}
