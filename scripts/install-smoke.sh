#!/usr/bin/env bash
# Installs the built suite the way people do and tries it from the installed
# files: the automatic service writes a picture into the XDG pictures folder,
# the remote service answers /screenshot and its page, kzint starts and stops,
# the applet registers, the desktop entries validate, the public headers
# compile against their pkg-config files and kzsvc /i explains itself where
# no systemd user manager runs; the installed certificate script writes
# where the installed service looks. Every program has its manual page; the
# package keeps its public libraries in lib/<multiarch> and renews the
# loader's cache with the ldconfig trigger.
#
#   install-smoke.sh [deb | prefix] [BUILD_DIR]
#
# deb (the default) makes the package with cpack and unpacks it into a
# scratch root, or, on a CI machine (CI=true) as root, installs it with
# dpkg -i, which also checks its dependencies, and removes it afterwards.
# prefix runs `cmake --install` into a scratch prefix. The user is a scratch
# home with the XDG defaults; nothing of the caller's settings is read.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
mode=${1:-deb}
build=${2:-${GLASSPANE_BUILD_DIR:-$root/build}}
case "$mode" in deb | prefix) ;; *) echo "usage: install-smoke.sh [deb | prefix] [BUILD_DIR]" >&2; exit 2 ;; esac

say() { echo "install-smoke: $*"; }
fail() { echo "install-smoke: FAILED: $*" >&2; exit 1; }

work=$(mktemp -d "${TMPDIR:-/tmp}/glasspane-install-smoke.XXXXXX")
installed_package=0
cleanup() {
  [ "$installed_package" = 1 ] && dpkg --purge glasspane >/dev/null 2>&1 || true
  rm -rf "$work"
}
trap cleanup EXIT

# Lay the files out.
if [ "$mode" = deb ]; then
  (cd "$build" && cpack -G DEB >"$work/cpack.log" 2>&1) || { cat "$work/cpack.log" >&2; fail "cpack"; }
  deb=$(ls -t "$build"/glasspane_*.deb | head -n1)
  if [ "${CI:-}" = true ] && [ "$(id -u)" = 0 ]; then
    dpkg -i "$deb" >"$work/dpkg.log" 2>&1 || { cat "$work/dpkg.log" >&2; fail "dpkg -i $deb"; }
    installed_package=1
    prefix=/usr
    say "installed $deb with dpkg -i"
  else
    dpkg-deb -x "$deb" "$work/root"
    prefix=$work/root/usr
    # What dpkg -i would check: every dependency is installed here.
    IFS=',' read -ra depends <<<"$(dpkg-deb -f "$deb" Depends)"
    for dependency in "${depends[@]}"; do
      name=$(echo "$dependency" | sed 's/(.*//; s/|.*//; s/ //g')
      dpkg-query -W -f='${Status}' "$name" 2>/dev/null | grep -q 'install ok installed' ||
        fail "the package depends on $name, which is not installed"
    done
    say "unpacked $deb into a scratch root (${#depends[@]} dependencies present)"
  fi
  etc=$([ "$prefix" = /usr ] && echo /etc || echo "$work/root/etc")
else
  prefix=$work/prefix
  cmake --install "$build" --prefix "$prefix" >"$work/install.log" || fail "cmake --install"
  etc=$prefix/etc
  say "installed into $prefix"
fi
bin=$prefix/bin
for program in kzsvc kzint kzcpl kzreg; do
  [ -x "$bin/$program" ] || fail "no $bin/$program"
  [ -s "$prefix/share/man/man1/$program.1.gz" ] || fail "no manual page for $program"
done
for file in copyright changelog.Debian.gz; do
  [ -s "$prefix/share/doc/glasspane/$file" ] || fail "no share/doc/glasspane/$file"
done

# What Debian asks of the package itself: the public libraries where the
# loader looks, and its cache renewed by the ldconfig trigger, not by scripts.
if [ "$mode" = deb ]; then
  multiarch=$(cc -print-multiarch)
  for library in libkzlib.so.2 libqon23.so.2; do
    [ -e "$prefix/lib/$multiarch/$library" ] || fail "$library is not in lib/$multiarch"
  done
  dpkg-deb --control "$deb" "$work/control"
  grep -qx 'activate-noawait ldconfig' "$work/control/triggers" || fail "the package does not trigger ldconfig"
  if grep -ls ldconfig "$work/control/preinst" "$work/control/postinst" "$work/control/prerm" "$work/control/postrm"; then
    fail "a maintainer script calls ldconfig"
  fi
  say "libraries in lib/$multiarch, ldconfig by trigger, manual pages and copyright present"
fi

# Every library the installed programs and libraries link has its licence named
# in the copyright file (by its Debian package), which is machine-readable.
copyright=$prefix/share/doc/glasspane/copyright
[ "$(head -n1 "$copyright")" = "Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/" ] ||
  fail "the copyright file is not in the machine-readable format"
named=$(tr '(),:' '    ' <"$copyright" | tr -s ' ' '\n')
# The package's own files: below /usr only what dpkg installed for it, not
# every program of the machine.
if [ "$prefix" = /usr ]; then
  own_files=$(dpkg -L glasspane | while read -r f; do if [ -f "$f" ]; then echo "$f"; fi; done)
else
  own_files=$(find "$prefix" -type f)
fi
unnamed=()
while read -r soname; do
  # The package's own libraries and modules.
  ! grep -q "/$soname\$" <<<"$own_files" || continue
  library=$(ldconfig -p | awk -v name="$soname" '$1 == name && !found { print $NF; found = 1 }')
  [ -n "$library" ] || fail "no $soname on this machine"
  library=$(readlink -f "$library")
  owner=$( (dpkg -S "$library" 2>/dev/null || dpkg -S "${library#/usr}" 2>/dev/null) | sed -n '1s/:.*//p')
  [ -n "$owner" ] || fail "no Debian package holds $library"
  grep -qxF -- "$owner" <<<"$named" || unnamed+=("$owner ($soname)")
done < <(while read -r f; do
  case "$f" in *.so* | *.cpl) ;; *) [ -x "$f" ] || continue ;; esac
  objdump -p "$f" 2>/dev/null | awk '/NEEDED/ { print $2 }'
done <<<"$own_files" | sort -u)
[ ${#unnamed[@]} = 0 ] || fail "the copyright file names no licence for: ${unnamed[*]}"
say "the copyright file names the licence of every library the package links"

# A user of its own: a home with the XDG defaults and no machine-wide registry.
export HOME=$work/home
mkdir -p "$HOME"
unset XDG_CONFIG_HOME XDG_STATE_HOME XDG_DATA_HOME XDG_PICTURES_DIR GLASSPANE_REGISTRY DBUS_SESSION_BUS_ADDRESS
unset WAYLAND_DISPLAY
export GLASSPANE_SYSTEM_REGISTRY=$work/no-machine-registry
export XDG_RUNTIME_DIR=$work/runtime
mkdir -m 700 -p "$XDG_RUNTIME_DIR"

# Desktop entries as shipped and as the applet registers itself.
"$bin/kzcpl" --register >"$work/register.log" || fail "kzcpl --register: $(cat "$work/register.log")"
entries=("$prefix/share/applications/glasspane-kzint.desktop" "$prefix/share/applications/glasspane-cpl-Settings.desktop"
  "$etc/xdg/autostart/glasspane-kzint.desktop" "$HOME/.local/share/applications/glasspane-cpl-Settings.desktop")
for entry in "${entries[@]}"; do
  desktop-file-validate "$entry" || fail "desktop-file-validate $entry"
done
# The shipped applet entry says what registering writes, but for its paths.
entry_keys() { grep -vE '^(Exec|TryExec|X-Glasspane-Applet)=' "$1" | sort; }
diff <(entry_keys "${entries[1]}") <(entry_keys "${entries[3]}") >&2 ||
  fail "the shipped applet entry differs from what kzcpl --register writes"
for name in glasspane-kzint glasspane-cpl-Settings; do
  [ -s "$prefix/share/icons/hicolor/48x48/apps/$name.png" ] || fail "no icon $name"
done
say "desktop entries valid: ${entries[*]}"

# The public libraries as another program uses them.
export PKG_CONFIG_PATH=$(dirname "$(find "$prefix" -name kzlib.pc | head -n1)")
printf '#include "kzlib/kzlib.h"\nint main(void) { return kzGetDC(0) == 0; }\n' >"$work/uses_kzlib.c"
cc "$work/uses_kzlib.c" -o "$work/uses_kzlib" $(pkg-config --cflags --libs kzlib) || fail "compiling against kzlib"
printf '#include "qon/qon.h"\nint main() { return 0; }\n' >"$work/uses_qon.cpp"
c++ -std=c++20 "$work/uses_qon.cpp" -o "$work/uses_qon" $(pkg-config --cflags --libs qon23) || fail "compiling against qon23"
# The flat interface is for C callers: a C program builds and runs against it.
cat >"$work/uses_qon_flat.c" <<'EOF_C'
#include <string.h>
#include "qon/flat/flat.h"
int main(void) {
    qon_node* root = _AllocQonNodeA("root");
    qon_node* child = _CreateChildNodeA(root, "child");
    _SetAttrInt64A(child, "size", INT64_C(5000000000));
    _SetAttrA(root, "name", "flat");
    const int ok = _GetNodeCount(root) == 1 && _GetAttrInt64A(_GetChildNode(root, 0), "size", 0) == INT64_C(5000000000) &&
                   strcmp(_GetAttrA(root, "name", ""), "flat") == 0 && _GetAttrA(0, "name", 0) == 0;
    _FreeQonNode(root);
    return ok ? 0 : 1;
}
EOF_C
cc -std=c99 -Wall -Wextra -pedantic -Werror "$work/uses_qon_flat.c" -o "$work/uses_qon_flat" $(pkg-config --cflags --libs qon23) ||
  fail "compiling a C program against qon/flat/flat.h"
LD_LIBRARY_PATH=$(pkg-config --variable=libdir qon23) "$work/uses_qon_flat" || fail "the C program over the flat interface"
say "kzlib and qon23 compile and link through pkg-config; a C program runs over qon's flat interface"

# The installed certificate script fills the installed programs' folder.
"$prefix/share/glasspane/make-remote-certs.sh" >"$work/certs.log" 2>&1 || fail "make-remote-certs.sh: $(cat "$work/certs.log")"
for file in kzremotesvc_cert.pem kzremotesvc_pkey.pem kzremotesvc_pkey.pass trust/kzca_cert.pem; do
  [ -s "$HOME/.config/glasspane/certs/$file" ] || fail "no $file in ~/.config/glasspane/certs"
done
say "make-remote-certs.sh wrote ~/.config/glasspane/certs"

# Installing a service needs the user's systemd, which is not reachable here.
if "$bin/kzsvc" /i /sname kzautsvc >"$work/install-unit.log" 2>&1; then
  fail "kzsvc /i succeeded without a user manager"
fi
grep -q "no systemd user manager answers" "$work/install-unit.log" || fail "kzsvc /i said: $(cat "$work/install-unit.log")"
say "kzsvc /i without a user manager: $(cat "$work/install-unit.log")"

# Settings through the installed kzreg: a picture every second, a free port.
key='HKLM\Software\Tallowmark\Ombra@Utilities\Glasspane.2'
port=$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1]); s.close()')
"$bin/kzreg" add "$key\\Settings\\kzautsvc" /v Timeout /t REG_DWORD /d 1 /f >/dev/null
"$bin/kzreg" add "$key\\Settings\\kzremotesvc" /v "http port" /t REG_DWORD /d "$port" /f >/dev/null
[ -d "$HOME/.config/glasspane/registry/HKLM" ] || fail "the registry is not in the XDG config folder"

export GLASSPANE_SMOKE_BIN=$bin GLASSPANE_SMOKE_PORT=$port GLASSPANE_SMOKE_WORK=$work
"$root/scripts/with-xvfb" --tray -- bash "$root/scripts/install-smoke-display.sh" || fail "on the display"
say "all passed ($mode)"
