# Sourced by the 32-bit Wine stage. The kernel here runs no 32-bit code, so
# Wine's i386 loader runs under qemu's user-mode emulation. Wine starts child
# processes (setup.exe) by running its loader's path again, so that path must
# lead to qemu as well: inside a private mount namespace a copy of
# /usr/lib/wine is bound over the original, with `wine` replaced by a wrapper.
# Nothing is registered machine-wide (no binfmt handler); other Wine users of
# the machine see the original folder.


# The Debian packages (scripts/packages/windows.txt) whose programs running
# the 32-bit loader needs and this machine lacks, one per line.
wine32_missing_packages() {
  [ -x /usr/lib/wine/wine64 ] || echo wine64
  [ -x /usr/lib/wine/wine ] && [ "$(head -c 4 /usr/lib/wine/wine | od -An -c | tr -d ' ')" == '177ELF' ] ||
    echo wine32:i386
  command -v qemu-i386 >/dev/null || echo qemu-user
  command -v unshare >/dev/null || echo util-linux
}

wine32_loader_missing() {
  local missing
  missing=$(wine32_missing_packages)
  [ -n "$missing" ] || return 1
  echo "no 32-bit Wine loader or no qemu-i386: missing $(tr '\n' ' ' <<<"$missing")(scripts/install-deps.sh windows installs them)" >&2
  return 0
}

# wine32_namespace SCRIPT [ARGUMENT...]: runs SCRIPT again in a private mount
# namespace (a user namespace too without root) with PV_WINE32_NAMESPACE set,
# and checks afterwards that the machine's Wine folder is untouched.
wine32_namespace() {
  local status=0 command=(unshare --mount --propagation private)
  [ "$(id -u)" -eq 0 ] || command=(unshare --map-root-user --mount --propagation private)
  PV_WINE32_NAMESPACE=1 "${command[@]}" bash "$@" || status=$?
  if [ "$(head -c 4 /usr/lib/wine/wine | od -An -c | tr -d ' ')" != '177ELF' ]; then
    echo "FAIL: /usr/lib/wine/wine outside the stage is no longer the loader" >&2
    status=1
  fi
  return "$status"
}

# wine32_loader COPY: inside the namespace, makes COPY the Wine folder whose
# `wine` runs the real i386 loader (kept as wine.i386) under qemu.
wine32_loader() {
  local copy=$1
  rm -rf "$copy"
  mkdir -p "$copy"
  # Not its owners: a user namespace of another user maps no root to keep.
  cp -R --preserve=mode,timestamps,links /usr/lib/wine/. "$copy/"
  mv "$copy/wine" "$copy/wine.i386"
  cat >"$copy/wine" <<'WRAPPER'
#!/bin/sh
# The loader cannot run itself here; qemu runs it, under the name of this
# wrapper, which Wine then runs again for every child process.
WINELOADERNOEXEC=1 exec qemu-i386 -0 /usr/lib/wine/wine /usr/lib/wine/wine.i386 "$@"
WRAPPER
  chmod 755 "$copy/wine"
  mount --bind "$copy" /usr/lib/wine
}
