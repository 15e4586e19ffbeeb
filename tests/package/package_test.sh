#!/usr/bin/env bash
# The Debian package, made as the documentation says (a build configured for /usr, its target
# package), then taken apart: every file where the install rules put it and nothing else, the
# program byte for byte as built (it checks its own seal), kx-guard telling the version, the
# units naming files the package holds, the file in /etc a conffile, every manual page
# compressed as Debian keeps them with the version in its title line, the control fields with
# the dependencies dpkg-shlibdeps computed and the containers' readers recommended, and lintian
# without an error. Skipped where a tool the package needs is missing.
#   package_test.sh     with KX_SOURCE_DIR, KX_VERSION and KX_CXX (the compiler)
set -euo pipefail
export LC_ALL=C
: "${KX_SOURCE_DIR:?the source folder}" "${KX_VERSION:?the project version}" "${KX_CXX:?the compiler}"
for tool in dpkg-deb dpkg-shlibdeps lintian file objdump; do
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

tree=$work/build
{ cmake -S "$KX_SOURCE_DIR" -B "$tree" -DCMAKE_INSTALL_PREFIX=/usr -DBUILD_TESTING=OFF \
    -DCMAKE_CXX_COMPILER="$KX_CXX" && cmake --build "$tree" --target package -j 4; } >build.log 2>&1 ||
  { tail -40 build.log >&2; echo "FAILED: the package's build" >&2; exit 1; }
deb=$tree/kestavornilex_${KX_VERSION}_$(dpkg --print-architecture).deb
[ -f "$deb" ] || { ls "$tree" >&2; echo "FAILED: no package named $(basename "$deb")" >&2; exit 1; }

# The files: exactly these, each as the install rules install it.
expected=(usr/bin/kx-guard usr/lib/kestavornilex/KX-SHW.EXE
          usr/lib/systemd/system/kx-guard.service usr/lib/systemd/system/kx-guard.timer
          usr/lib/systemd/system/kx-guard@.service usr/lib/systemd/system/kx-guard@.timer
          etc/default/kx-guard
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
DESTDIR=$work/installed cmake --install "$tree" >install.log 2>&1 ||
  { cat install.log >&2; fail "cmake --install"; }
while read -r file; do
  cmp -s "root/$file" "installed/$file" || fail "$file differs from what cmake --install installs"
done <files.txt
cmp -s root/usr/lib/kestavornilex/KX-SHW.EXE "$tree/KX-SHW.EXE" ||
  fail "the packaged program differs from the built one"

# Every file in /etc a conffile, and no other.
dpkg-deb --ctrl-tarfile "$deb" | tar -xO ./conffiles 2>/dev/null | sort >conffiles.txt || true
sed -n 's|^etc/|/etc/|p' files.txt | sort >etc.txt
diff etc.txt conffiles.txt >conffiles.diff || { cat conffiles.diff >&2; fail "the conffiles"; }

# The units: each service runs a program of the package with an environment file of the
# package, and each timer starts a service of the package.
for unit in root/usr/lib/systemd/system/*.service; do
  command=$(sed -n 's/^ExecStart=\([^ ]*\).*/\1/p' "$unit")
  environment=$(sed -n 's/^EnvironmentFile=-\{0,1\}//p' "$unit")
  [ -n "$command" ] && [ -x "root$command" ] ||
    fail "$(basename "$unit") runs '$command', which the package does not hold"
  [ -z "$environment" ] || [ -f "root$environment" ] ||
    fail "$(basename "$unit") reads '$environment', which the package does not hold"
done
for unit in root/usr/lib/systemd/system/*.timer; do
  [ -f "${unit%.timer}.service" ] || fail "$(basename "$unit") has no service"
done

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
