#!/usr/bin/env bash
# The Debian package, made by CPack from the build folder's install rules, then taken apart:
# every file where the install rules put it and nothing else, the program byte for byte as
# built (it checks its own seal), kx-guard telling the version, every manual page compressed
# as Debian keeps them with the version in its title line, the control fields with the
# dependencies dpkg-shlibdeps computed and the containers' readers recommended, and lintian
# without an error. Skipped where a tool the package needs is missing.
#   package_test.sh     with KX_BUILD_DIR, KX_SOURCE_DIR, KX_PROGRAM and KX_VERSION
set -euo pipefail
export LC_ALL=C
: "${KX_BUILD_DIR:?the build folder}" "${KX_SOURCE_DIR:?the source folder}"
: "${KX_PROGRAM:?the built program}" "${KX_VERSION:?the project version}"
for tool in cpack dpkg-deb dpkg-shlibdeps lintian file objdump; do
  if ! command -v "$tool" >/dev/null; then
    echo "SKIPPED: $tool is not installed"
    exit 77
  fi
done
work=$(mktemp -d "${TMPDIR:-/tmp}/kx-package-test.XXXXXX")
trap 'rm -rf "$work"' EXIT
cd "$work"

failures=0
fail() {
  echo "FAILED: $*" >&2
  failures=$((failures + 1))
}

cpack --config "$KX_BUILD_DIR/CPackConfig.cmake" -B "$work/out" >cpack.log 2>&1 ||
  { cat cpack.log >&2; echo "FAILED: cpack" >&2; exit 1; }
deb=out/kestavornilex_${KX_VERSION}_$(dpkg --print-architecture).deb
[ -f "$deb" ] || { ls out >&2; echo "FAILED: no package named $deb" >&2; exit 1; }

# The files: exactly these, each as the install rules install it.
expected=(usr/bin/kx-guard usr/lib/kestavornilex/KX-SHW.EXE
          usr/share/doc/kestavornilex/copyright usr/share/doc/kestavornilex/changelog.gz)
for page in "$KX_SOURCE_DIR"/man/*.[1-8]; do
  name=$(basename "$page")
  expected+=("usr/share/man/man${name##*.}/$name.gz")
done
dpkg-deb --fsys-tarfile "$deb" | tar -t | sed -n 's|^\./||; /[^/]$/p' | sort >files.txt
printf '%s\n' "${expected[@]}" | sort >expected.txt
diff expected.txt files.txt >files.diff || { cat files.diff >&2; fail "the package's files"; }

mkdir root installed
dpkg-deb -x "$deb" root
cmake --install "$KX_BUILD_DIR" --prefix "$work/installed/usr" >install.log 2>&1 ||
  { cat install.log >&2; fail "cmake --install"; }
while read -r file; do
  cmp -s "root/$file" "installed/$file" || fail "$file differs from what cmake --install installs"
done <files.txt
cmp -s root/usr/lib/kestavornilex/KX-SHW.EXE "$KX_PROGRAM" ||
  fail "the packaged program differs from the built one"

version=$(root/usr/bin/kx-guard --version 2>&1) || true
[ "$version" = "kx-guard $KX_VERSION" ] || fail "the packaged kx-guard --version says '$version'"

# gzip -n leaves out the name and the time stamp: flags byte without FNAME, time zero.
stored_plainly() {  # FILE
  local header
  header=$(od -An -tx1 -N8 "$1" | tr -d ' \n')
  [ "${header:0:6}" = 1f8b08 ] && (( (0x${header:6:2} & 0x08) == 0 )) && [ "${header:8:8}" = 00000000 ]
}
for file in $(grep '\.gz$' files.txt); do
  gzip -t "root/$file" 2>/dev/null || fail "$file is not gzip data"
  stored_plainly "root/$file" || fail "$file keeps a name or a time stamp (not gzip -n)"
done
for page in "$KX_SOURCE_DIR"/man/*.[1-8]; do
  name=$(basename "$page")
  title=$(zcat "root/usr/share/man/man${name##*.}/$name.gz" | head -1)
  [[ $title =~ ^\.TH\ [^\ ]+\ ${name##*.}\ \"[^\"]*\"\ \"KESTAVORNILEX\ ${KX_VERSION//./\\.}\" ]] ||
    fail "$name's title line does not name version $KX_VERSION: $title"
done
[ "$(zcat root/usr/share/doc/kestavornilex/changelog.gz | head -1 | cut -d' ' -f1-2)" = \
  "kestavornilex ($KX_VERSION)" ] || fail "the changelog's latest entry is not version $KX_VERSION"
head -1 root/usr/share/doc/kestavornilex/copyright |
  grep -q '^Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/' ||
  fail "the copyright file is not in Debian's machine-readable format"

# The control fields.
field() { dpkg-deb -f "$deb" "$1"; }
expect_field() {  # NAME VALUE
  [ "$(field "$1")" = "$2" ] || fail "$1 is '$(field "$1")', not '$2'"
}
expect_field Package kestavornilex
expect_field Version "$KX_VERSION"
expect_field Architecture "$(dpkg --print-architecture)"
expect_field Recommends "libvhdi1, libvmdk1, libqcow1, libbfio1"
[ -n "$(field Maintainer)" ] || fail "no Maintainer"
[ "$(field Description | wc -l)" -gt 2 ] || fail "the Description has no long text"

# Depends: for every library a packaged program needs, its Debian package with the lowest
# version the program's symbols need (dpkg-shlibdeps writes "(>= ...)"); no container reader,
# which the program loads only for a container drive.
depends=$(field Depends)
# The entry of Depends that names PACKAGE, as it stands ("libc6 (>= 2.36)"); fails if none.
depends_entry() {  # PACKAGE
  local entry entries
  IFS=, read -ra entries <<<"$depends"
  for entry in "${entries[@]}"; do
    entry=${entry# }
    [ "${entry%% *}" != "$1" ] || { printf '%s\n' "$entry"; return 0; }
  done
  return 1
}
# The package holding a library file, by the path the loader knows or the file's own (with
# /lib merged into /usr/lib either may be the one dpkg lists).
package_of() {  # PATH
  local path
  [ -n "$1" ] || return 0
  for path in "$1" "$(readlink -f "$1")" "$(readlink -f "$(dirname "$1")")/$(basename "$1")"; do
    dpkg -S "$path" 2>/dev/null | head -1 | cut -d: -f1 && return 0
  done
  return 0
}
for file in $(grep -v '\.gz$' files.txt); do
  file -b "root/$file" | grep -q '^ELF.*dynamically linked' || continue
  for soname in $(objdump -p "root/$file" | awk '$1 == "NEEDED" { print $2 }'); do
    owner=$(package_of "$(ldconfig -p | awk -v lib="$soname" '$1 == lib { print $NF; exit }')")
    [ -n "$owner" ] || { fail "no Debian package holds $soname, which $file needs"; continue; }
    [[ $(depends_entry "$owner") == "$owner (>= "?*")" ]] ||
      fail "Depends '$depends' lacks $owner (>= ...), for $soname of $file"
  done
done
depends_entry libc6 >/dev/null || fail "Depends '$depends' lacks libc6"
for reader in libvhdi1 libvmdk1 libqcow1 libbfio1; do
  ! depends_entry "$reader" >/dev/null || fail "Depends names $reader"
done

# lintian: no error; its warnings are shown.
status=0
lintian --fail-on error "$deb" >lintian.txt 2>&1 || status=$?
cat lintian.txt
if [ "$status" -ne 0 ] || grep -q '^E:' lintian.txt; then
  fail "lintian found errors"
fi

if [ "$failures" -ne 0 ]; then
  echo "$failures failure(s)" >&2
  exit 1
fi
echo "package $(basename "$deb"): passed"
