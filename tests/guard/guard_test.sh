#!/usr/bin/env bash
# Tests of kx-guard on collections of made-up DOS drives: small FAT12 images made with
# mkfs.fat and mtools, holding random IO.SYS, MSDOS.SYS and COMMAND.COM (no real DOS files).
#   guard_test.sh SCENARIO     with KX_GUARD (the command) and KX_PROGRAM (the program it copies)
# Each scenario works in a temporary folder of its own and removes it at the end.
set -euo pipefail
export LC_ALL=C MTOOLS_SKIP_CHECK=1
: "${KX_GUARD:?the kx-guard command to test}" "${KX_PROGRAM:?the program kx-guard copies}"
scenario=${1:?usage: guard_test.sh SCENARIO}
work=$(mktemp -d "${TMPDIR:-/tmp}/kx-guard-test.XXXXXX")
trap 'chmod -R u+w "$work" 2>/dev/null; rm -rf "$work"' EXIT
cd "$work"
failures=0

fail() {
  echo "FAILED: $*" >&2
  failures=$((failures + 1))
}

expect_eq() {  # WHAT EXPECTED ACTUAL
  [ "$2" = "$3" ] && return 0
  fail "$1"
  diff <(printf '%s\n' "$2") <(printf '%s\n' "$3") | sed 's/^/    /' >&2 || true
}

# make_drive IMAGE SEED: a 1.44 MB FAT12 drive whose objects differ from every other seed's.
make_drive() {
  local image=$1 seed=$2 name files=$work/files.$2
  mkdir -p "$files"
  mkfs.fat -C -F 12 -n "DRIVE$seed" "$image" 1440 >/dev/null
  head -c $((3000 + seed * 7)) /dev/urandom >"$files/IO.SYS"
  head -c $((2000 + seed * 5)) /dev/urandom >"$files/MSDOS.SYS"
  head -c $((4000 + seed * 3)) /dev/urandom >"$files/COMMAND.COM"
  for name in IO.SYS MSDOS.SYS COMMAND.COM; do mcopy -i "$image" "$files/$name" "::$name"; done
  mattrib -i "$image" +h +s +r ::IO.SYS ::MSDOS.SYS
  rm -rf "$files"
}

# change_file IMAGE NAME: one byte of a file on the drive turned over, its marks kept.
change_file() {
  local image=$1 name=$2 copy=$work/changed.$$
  mcopy -n -i "$image" "::$name" "$copy"
  perl -e 'open(my $f, "+<", $ARGV[0]) or die; binmode $f; seek($f, 100, 0); read($f, my $b, 1);
           seek($f, 100, 0); print $f chr(ord($b) ^ 0xFF); close $f;' "$copy"
  mattrib -i "$image" -r "::$name"
  mcopy -o -i "$image" "$copy" "::$name"
  case $name in IO.SYS | MSDOS.SYS) mattrib -i "$image" +h +s +r "::$name" ;; esac
  rm -f "$copy"
}

# lengthen_file IMAGE NAME: bytes added at the end of a file on the drive.
lengthen_file() {
  local image=$1 name=$2 copy=$work/changed.$$
  mcopy -n -i "$image" "::$name" "$copy"
  printf 'MORE' >>"$copy"
  mattrib -i "$image" -r "::$name"
  mcopy -o -i "$image" "$copy" "::$name"
  case $name in IO.SYS | MSDOS.SYS) mattrib -i "$image" +h +s +r "::$name" ;; esac
  rm -f "$copy"
}

# change_boot_sector IMAGE: one byte of the boot code turned over; the volume stays readable.
change_boot_sector() {
  perl -e 'open(my $f, "+<", $ARGV[0]) or die; binmode $f; seek($f, 0x100, 0); read($f, my $b, 1);
           seek($f, 0x100, 0); print $f chr(ord($b) ^ 0xFF); close $f;' "$1"
}

# add_all COLLECTION NAME...: every NAME added on drives/NAME.img, all at once (each
# installation pauses three seconds).
add_all() {
  local collection=$1 name pids=() pid status=0
  shift
  for name in "$@"; do
    "$KX_GUARD" --dir "$collection" add "$name" "drives/$name.img" >"add.$name.out" 2>&1 &
    pids+=($!)
  done
  for pid in "${pids[@]}"; do wait "$pid" || status=1; done
  if [ $status -ne 0 ]; then
    cat add.*.out >&2
    echo "FAILED: an add did not succeed" >&2
    exit 1
  fi
}

# guard_files DIR: the names in a guard directory, one line.
guard_files() { (cd "$1" && ls -A | tr '\n' ' ' | sed 's/ $//'); }

# fingerprint COLLECTION: what must stay as it is in every guard: the data file's and the
# program's bytes and read-only marks, and the drive recorded.
fingerprint() {
  local dir
  for dir in "$1"/*/; do
    printf '%s %s %s %s %s\n' "$(basename "$dir")" \
      "$(sha256sum <"$dir/KX-DAT.DAT" | cut -c1-16)" "$(stat -c %A "$dir/KX-DAT.DAT")" \
      "$(cmp -s "$dir/KX-SHW.EXE" "$KX_PROGRAM" && echo program-intact || echo program-changed)" \
      "$(cat "$dir/kx-guard.drive")"
  done
}

names_of() { local i; for i in $(seq -w 1 "$1"); do printf 'drive%s\n' "$i"; done; }

# A collection of 24 drives: most unchanged, five changed in different ways, one damaged so
# that it cannot be read, one removed, one whose data file was cut.
scenario_collection() {
  mkdir drives
  local names name i=0
  names=$(names_of 24)
  for name in $names; do i=$((i + 1)); make_drive "drives/$name.img" "$i"; done
  # shellcheck disable=SC2086
  add_all guards $names
  local before
  before=$(fingerprint guards)

  change_boot_sector drives/drive03.img
  change_file drives/drive05.img IO.SYS
  change_file drives/drive08.img MSDOS.SYS
  change_boot_sector drives/drive08.img
  change_file drives/drive11.img COMMAND.COM
  lengthen_file drives/drive14.img IO.SYS
  truncate -s 8192 drives/drive17.img
  rm drives/drive20.img
  chmod u+w guards/drive22/KX-DAT.DAT
  truncate -s 2000 guards/drive22/KX-DAT.DAT
  chmod a-w guards/drive22/KX-DAT.DAT
  before=$(printf '%s\n' "$before" | grep -v '^drive22 ')

  local drive_error="not checked: Required DOS file not found! Program aborted! See Users Manual!"
  local expected=""
  for name in $names; do
    case $name in
      drive03) line="changed: BOOT SECTOR" ;;
      drive05) line="changed: C:\\IO.SYS" ;;
      drive08) line="changed: BOOT SECTOR, C:\\MSDOS.SYS" ;;
      drive11) line="changed: C:\\COMMAND.COM" ;;
      drive14) line="changed: C:\\IO.SYS" ;;
      drive17 | drive20) line=$drive_error ;;
      drive22) line="not checked: Data file invalid or from version 1.0! Program aborted! See Users Manual!" ;;
      *) line=verified ;;
    esac
    expected+="$name $line"$'\n'
  done
  expected=${expected%$'\n'}

  local round summary status
  for round in first second; do
    status=0
    summary=$("$KX_GUARD" --dir guards check) || status=$?
    expect_eq "the $round check's summary" "$expected" "$summary"
    expect_eq "the $round check's exit code" 1 "$status"

    # Every guard's files: the program's own, as its result leaves them, and kx-guard's.
    for name in $names; do
      local files="KX-DAT.DAT KX-SHW.EXE kx-guard.drive kx-guard.lock kx-guard.log"
      case $name in
        drive03 | drive05 | drive08 | drive14) files="KX-DAT.DAT KX-SHW.EXE KX_FLAG kx-guard.drive kx-guard.lock kx-guard.log" ;;
        # A difference in the last object ends the run before the boot sector's copy is deleted.
        drive11) files="BOOTSECT.DAT KX-DAT.DAT KX-SHW.EXE KX_FLAG kx-guard.drive kx-guard.lock kx-guard.log" ;;
      esac
      expect_eq "$name's files after the $round check" "$files" "$(guard_files "guards/$name")"
      # The log is the final screen of this run: the status table's last row (the table is
      # not drawn for a data file that is refused), and the row 23 line.
      [ "$name" = drive22 ] || grep -q '▀▀▀▀' "guards/$name/kx-guard.log" || fail "$name's log holds no whole screen"
      case $name in
        drive17 | drive20 | drive22)
          expect_eq "$name's log, row 23" "$(sed -n "/^$name /s/^$name not checked: //p" <<<"$expected")" \
            "$(sed -n 23p "guards/$name/kx-guard.log")" ;;
        *) expect_eq "$name's log, rows 11 to 14" 4 \
             "$(sed -n 11,14p "guards/$name/kx-guard.log" | grep -c -e 'Verified successfully!' -e 'WARNING: CORRUPTED!')" ;;
      esac
    done
    grep -q 'WARNING: CORRUPTED! >>' guards/drive14/kx-guard.log || fail "drive14's log does not say it is longer"
    expect_eq "the data files, programs and drives after the $round check" "$before" \
      "$(fingerprint guards | grep -v '^drive22 ')"
    # The cut data file is the program's business: it made it writable and kept it.
    expect_eq "drive22's cut data file" "2000 -rw-r--r--" "$(stat -c '%s %A' guards/drive22/KX-DAT.DAT)"
  done

  # The exit code for a part of the collection, and names in any order, each once.
  status=0
  summary=$("$KX_GUARD" --dir guards --jobs 2 check drive17 drive01 drive17 drive02) || status=$?
  expect_eq "a check of unreadable and verified drives" \
    "drive01 verified"$'\n'"drive02 verified"$'\n'"drive17 $drive_error" "$summary"
  expect_eq "its exit code" 2 "$status"
  status=0
  summary=$("$KX_GUARD" --dir guards -j1 check drive02 drive01) || status=$?
  expect_eq "a check of verified drives" "drive01 verified"$'\n'"drive02 verified" "$summary"
  expect_eq "its exit code" 0 "$status"
  status=0
  summary=$("$KX_GUARD" --dir guards check drive01 drive99) || status=$?
  expect_eq "a check naming a guard that is not there" \
    "drive01 verified"$'\n'"drive99 not checked: no such guard in $work/guards" "$summary"
  expect_eq "its exit code" 2 "$status"
}

# Changes while a check runs: a drive changed, a second check, an add and a remove of other
# guards. No guard may be damaged, every line is one of the possible answers, and the next
# check gives the answer for the changed drive.
scenario_concurrent() {
  mkdir drives
  local names name i=0
  names=$(names_of 20)
  for name in $names spare; do i=$((i + 1)); make_drive "drives/$name.img" "$i"; done
  # shellcheck disable=SC2086
  add_all guards $names
  local before log_inode
  before=$(fingerprint guards | grep -v '^drive19 ')
  log_inode=$(stat -c %i guards/drive01/kx-guard.log)

  local first_status=0 second_status=0
  "$KX_GUARD" --dir guards --jobs 1 check >first.out 2>first.err &
  local first=$!
  # The check is under way once the first guard's log has been replaced.
  while [ "$(stat -c %i guards/drive01/kx-guard.log)" = "$log_inode" ]; do sleep 0.01; done
  change_file drives/drive12.img COMMAND.COM
  "$KX_GUARD" --dir guards check >second.out 2>second.err &
  local second=$!
  "$KX_GUARD" --dir guards add spare drives/spare.img >add.out 2>&1 || fail "the add during a check: $(cat add.out)"
  "$KX_GUARD" --dir guards remove --force drive19 >remove.out 2>&1 || fail "the remove during a check: $(cat remove.out)"
  wait "$first" || first_status=$?
  wait "$second" || second_status=$?

  local out line
  for out in first second; do
    expect_eq "the $out check's error output" "" "$(cat "$out.err")"
    # The added guard is in place only when its installation is over.
    expect_eq "the $out check's lines" "$names" "$(cut -d ' ' -f 1 "$out.out" | grep -v '^spare$')"
    while IFS= read -r line; do
      case $line in
        "drive12 verified" | "drive12 changed: C:\\COMMAND.COM") ;;
        "drive19 verified" | "drive19 not checked: "*) ;;
        "spare verified") ;;
        drive12* | drive19* | *" "[!v]*) fail "the $out check's line: $line" ;;
      esac
    done <"$out.out"
  done
  grep -q '^drive12 changed' first.out && expect_eq "the first check's exit code" 1 "$first_status"
  grep -q '^drive12 changed' second.out && expect_eq "the second check's exit code" 1 "$second_status"

  expect_eq "the data files, programs and drives" "$before" \
    "$(fingerprint guards | grep -v -e '^drive19 ' -e '^spare ')"
  [ ! -e guards/drive19 ] || fail "drive19 is still there"
  for name in $names spare; do
    [ "$name" = drive19 ] && continue
    expect_eq "$name's hidden files" "" "$(cd "guards/$name" && ls -d .[!.]* 2>/dev/null || true)"
  done
  expect_eq "no half-made guard" "" "$(cd guards && ls -d .[!.]* 2>/dev/null || true)"

  local expected=""
  for name in $names spare; do
    case $name in
      drive12) expected+="$name changed: C:\\COMMAND.COM"$'\n' ;;
      drive19) ;;
      *) expected+="$name verified"$'\n' ;;
    esac
  done
  local status=0 summary
  summary=$("$KX_GUARD" --dir guards check) || status=$?
  expect_eq "the check after the changes" "${expected%$'\n'}" "$summary"
  expect_eq "its exit code" 1 "$status"
}

# add, list and remove, and where the collection folder is.
scenario_commands() {
  mkdir drives
  make_drive drives/one.img 1
  make_drive drives/two.img 2
  local status out

  # Names that are no plain directory names, and one that is taken.
  mkdir guards
  "$KX_GUARD" --dir guards add one drives/one.img >/dev/null
  local name
  for name in one "" . .. a/b ../x .hidden -x "with space" "tab	x" "new
line"; do
    status=0
    out=$("$KX_GUARD" --dir guards add -- "$name" drives/two.img 2>&1) || status=$?
    expect_eq "add of the name '$name'" 2 "$status"
    [ -n "$out" ] || fail "add of the name '$name' says nothing"
  done
  expect_eq "the collection after the refused names" "one" "$(ls -A guards)"
  [[ $("$KX_GUARD" --dir guards add one drives/two.img 2>&1) == *"already exists"* ]] ||
    fail "add over an existing guard does not say so"
  expect_eq "the existing guard's drive" "$work/drives/one.img" "$(cat guards/one/kx-guard.drive)"

  # A drive that is not there, or that the program cannot read: nothing is left behind.
  status=0
  out=$("$KX_GUARD" --dir guards add gone drives/gone.img 2>&1) || status=$?
  expect_eq "add of a missing drive" "2 kx-guard: $work/drives/gone.img: no such drive" "$status $out"
  head -c 100000 /dev/zero >drives/blank.img
  status=0
  out=$("$KX_GUARD" --dir guards add blank drives/blank.img 2>&1) || status=$?
  expect_eq "add of a drive the program cannot read" \
    "2 kx-guard: blank not added: Required DOS file not found! Program aborted! See Users Manual!" "$status $out"
  expect_eq "the collection after the failed adds" "one" "$(ls -A guards)"

  # The drive is remembered absolute; the folder from KX_GUARDS, --dir before it.
  (cd drives && KX_GUARDS=../guards "$KX_GUARD" add two ./../drives/two.img >/dev/null)
  # Name, drive, flag, when the last run started and its result (the installation's here).
  expect_eq "list" "one	$work/drives/one.img		verified"$'\n'"two	$work/drives/two.img		verified" \
    "$("$KX_GUARD" --dir guards list | cut -f 1-3,5)"
  "$KX_GUARD" --dir guards list | cut -f 4 | grep -qvE '^[0-9]{4}-[0-9]{2}-[0-9]{2}T[0-9]{2}:[0-9]{2}:[0-9]{2}Z$' &&
    fail "list's times: $("$KX_GUARD" --dir guards list | cut -f 4)"
  expect_eq "list from the current directory" "$("$KX_GUARD" --dir guards list)" "$(cd guards && "$KX_GUARD" list)"
  mkdir other
  expect_eq "--dir before KX_GUARDS" "" "$(KX_GUARDS=guards "$KX_GUARD" --dir other list)"
  status=0
  out=$("$KX_GUARD" --dir other check 2>&1) || status=$?
  expect_eq "check of an empty collection" "2 kx-guard: no guards in $work/other" "$status $out"
  status=0
  out=$("$KX_GUARD" --dir nowhere check 2>&1) || status=$?
  expect_eq "check of a collection folder that is not there" "2 kx-guard: no collection folder $work/nowhere" "$status $out"

  # KX_FLAG keeps its meaning: it stays after the drive is put back, and list shows it.
  cp drives/one.img drives/one.saved
  change_file drives/one.img COMMAND.COM
  expect_eq "check of a changed drive" "one changed: C:\\COMMAND.COM" "$("$KX_GUARD" --dir guards check one || true)"
  mv drives/one.saved drives/one.img
  status=0
  out=$("$KX_GUARD" --dir guards check) || status=$?
  expect_eq "check after the drive was put back" "0 one verified"$'\n'"two verified" "$status $out"
  [ -e guards/one/KX_FLAG ] || fail "the flag file did not stay"
  expect_eq "list with a flag file" "one	$work/drives/one.img	KX_FLAG	verified"$'\n'"two	$work/drives/two.img		verified" \
    "$("$KX_GUARD" --dir guards list | cut -f 1-3,5)"

  # A guard whose data file is gone is not installed again by a check.
  chmod u+w guards/two/KX-DAT.DAT
  rm guards/two/KX-DAT.DAT
  expect_eq "check of a guard without its data file" \
    "two not checked: Automatic installation aborted by user!" "$("$KX_GUARD" --dir guards check two || true)"
  [ ! -e guards/two/KX-DAT.DAT ] || fail "a check installed a data file"

  # remove: refused while the read-only data file is there, unless forced.
  status=0
  out=$("$KX_GUARD" --dir guards remove one 2>&1) || status=$?
  expect_eq "remove without --force" 2 "$status"
  [[ $out == *"--force"* ]] || fail "remove without --force does not name --force: $out"
  [ -f guards/one/KX-DAT.DAT ] || fail "remove without --force deleted the data file"
  expect_eq "remove --force" "0 one removed" "$(out=$("$KX_GUARD" --dir guards remove --force one); echo "$? $out")"
  [ ! -e guards/one ] || fail "remove --force left the guard"
  expect_eq "remove of a guard without a data file" "two removed" "$("$KX_GUARD" --dir guards remove two)"
  status=0
  out=$("$KX_GUARD" --dir guards remove one 2>&1) || status=$?
  expect_eq "remove of a guard that is not there" "2 kx-guard: one: no such guard in $work/guards" "$status $out"
  mkdir guards/plain
  status=0
  "$KX_GUARD" --dir guards remove --force plain >/dev/null 2>&1 || status=$?
  expect_eq "remove of a folder that is no guard" 2 "$status"
  [ -d guards/plain ] || fail "remove deleted a folder that is no guard"
  [ -f drives/one.img ] && [ -f drives/two.img ] || fail "a drive was removed"

  status=0
  "$KX_GUARD" --dir guards frobnicate >/dev/null 2>&1 || status=$?
  expect_eq "an unknown command" 2 "$status"
}

# cmake --install into a folder: the command on PATH finds the program it copies, whose seal
# the copy keeps, and the manual pages lie where man looks.
scenario_install() {
  : "${KX_BUILD_DIR:?the build folder to install from}"
  cmake --install "$KX_BUILD_DIR" --prefix "$work/usr" >install.out || { cat install.out >&2; exit 1; }
  local file
  for file in bin/kx-guard lib/kestavornilex/KX-SHW.EXE share/man/man1/kx-guard.1.gz share/man/man1/kestavornilex.1.gz; do
    [ -f "usr/$file" ] || fail "cmake --install did not install $file"
  done
  [ -x usr/bin/kx-guard ] || fail "the installed kx-guard cannot be run"
  cmp -s usr/lib/kestavornilex/KX-SHW.EXE "$KX_PROGRAM" || fail "the installed program differs from the built one"
  mkdir drives
  make_drive drives/one.img 1
  local out
  out=$(cd drives && PATH=$work/usr/bin:$PATH kx-guard --dir ../guards add one one.img 2>&1) || fail "the installed add: $out"
  expect_eq "the installed check" "one verified" "$(PATH=$work/usr/bin:$PATH kx-guard --dir guards check 2>&1)"
}

# The manual pages render without a warning.
scenario_manual() {
  : "${KX_SOURCE_DIR:?the source folder}"
  local page warnings
  for page in "$KX_SOURCE_DIR"/man/*.1; do
    warnings=$(groff -ww -man -Tutf8 -z "$page" 2>&1)
    expect_eq "groff's warnings for $(basename "$page")" "" "$warnings"
    [ "$(groff -man -Tutf8 "$page" 2>/dev/null | wc -l)" -gt 40 ] || fail "$(basename "$page") renders almost empty"
  done
}

"scenario_$scenario"
if [ $failures -ne 0 ]; then
  echo "$failures failure(s)" >&2
  exit 1
fi
echo "kx-guard $scenario: passed"
