#!/usr/bin/env bash
# Tests of kx-guard on collections of made-up DOS drives: small FAT12 images made with
# mkfs.fat and mtools, holding random IO.SYS, MSDOS.SYS and COMMAND.COM (no real DOS files).
#   guard_test.sh SCENARIO     with KX_GUARD (the command) and KX_PROGRAM (the program it copies)
# Each scenario works in a temporary folder of its own and removes it at the end.
set -euo pipefail
export LC_ALL=C MTOOLS_SKIP_CHECK=1
: "${KX_GUARD:?the kx-guard command to test}" "${KX_PROGRAM:?the program kx-guard copies}"
scenario=${1:?usage: guard_test.sh SCENARIO}
# needs TOOL...: the scenario is skipped (exit code 77) when a tool it uses is not installed.
needs() {
  local tool
  for tool in "$@"; do
    command -v "$tool" >/dev/null || { echo "SKIPPED: needs $tool, which is not installed"; exit 77; }
  done
}
needs mkfs.fat mcopy mattrib perl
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
  # The check is under way once the first guard's log has been replaced (within a minute, or
  # the check never began).
  local deadline=$((SECONDS + 60))
  while [ "$(stat -c %i guards/drive01/kx-guard.log)" = "$log_inode" ]; do
    if [ "$SECONDS" -ge "$deadline" ]; then
      fail "the first check did not begin within 60 seconds"
      break
    fi
    sleep 0.01
  done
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
  local version
  version=$(sed -nE 's/^project\(KESTAVORNILEX VERSION ([0-9.]+) .*/\1/p' "${KX_SOURCE_DIR:?the source folder}/CMakeLists.txt")
  expect_eq "--version" "kx-guard $version" "$("$KX_GUARD" --version)"
  for out in "--jobs 0" "--jobs x" "--timeout 0" "--timeout 1.5" "--metrics="; do
    status=0
    # shellcheck disable=SC2086
    "$KX_GUARD" --dir guards $out list >/dev/null 2>&1 || status=$?
    expect_eq "the option $out" 2 "$status"
  done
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

# open_gate NAME: a FIFO that a stand-in program writes a line to when it has started; the
# test holds it open both ways, so that neither side blocks in opening it.
open_gate() {
  mkfifo "$work/$1"
  exec {gate_fd}<>"$work/$1"
}

# wait_gate WHAT: the stand-in's line, or a failure after a generous wait.
wait_gate() {
  local line
  read -r -t 120 -u "$gate_fd" line || { echo "FAILED: $1 never started" >&2; exit 1; }
}

# hang_program FILE GATE [IGNORE_TERM]: a stand-in for the program that records its process
# number, says so through the gate and never answers (ignoring SIGTERM when asked to).
hang_program() {
  local trap_line=""
  [ "${3:-}" = ignore-term ] && trap_line="trap '' TERM"
  chmod u+w "$1" 2>/dev/null || true
  cat >"$1" <<SCRIPT
#!/bin/sh
$trap_line
echo \$\$ >>"$work/hung.pids"
echo started >"$work/$2"
exec sleep 600
SCRIPT
  chmod 700 "$1"
}

# no_process_left: every stand-in that was started has ended.
no_process_left() {
  local pid
  [ -f hung.pids ] || { fail "no stand-in was started"; return; }
  while read -r pid; do
    kill -0 "$pid" 2>/dev/null && fail "the stand-in $pid is still running"
  done <hung.pids
  rm -f hung.pids
}

# no_hidden_files COLLECTION: nothing of kx-guard's work in progress is left.
no_hidden_files() {
  local dir
  expect_eq "hidden entries in $1" "" "$(cd "$1" && ls -d .[!.]* 2>/dev/null || true)"
  for dir in "$1"/*/; do
    expect_eq "hidden entries in $dir" "" "$(cd "$dir" && ls -d .[!.]* 2>/dev/null || true)"
  done
}

# A drive that never answers, and a program that ignores SIGTERM: each is reported after the
# timeout, ended (the second by SIGKILL after the grace), and the other guards are checked.
scenario_timeout() {
  mkdir drives
  local name i=0
  for name in fast1 fast2 fifo hung deaf; do i=$((i + 1)); make_drive "drives/$name.img" "$i"; done
  add_all guards fast1 fast2 fifo hung deaf
  rm drives/fifo.img
  mkfifo drives/fifo.img
  hang_program guards/hung/KX-SHW.EXE gate.hung
  hang_program guards/deaf/KX-SHW.EXE gate.deaf ignore-term
  mkfifo gate.hung gate.deaf
  exec {hung_fd}<>gate.hung {deaf_fd}<>gate.deaf

  local status=0 summary
  summary=$("$KX_GUARD" --dir guards --timeout 2 check 2>check.err) || status=$?
  expect_eq "the check's lines" "deaf not checked: no answer in 2 s
fast1 verified
fast2 verified
hung not checked: no answer in 2 s" "$(grep -v '^fifo ' <<<"$summary")"
  # Opened without waiting, a FIFO is refused at once; opened the plain way it never answers.
  [[ $(grep '^fifo ' <<<"$summary") == "fifo not checked: "* ]] || fail "the FIFO's line: $summary"
  expect_eq "its exit code" 2 "$status"
  expect_eq "its error output" "" "$(cat check.err)"
  no_process_left
  expect_eq "the hung guard's files" "KX-DAT.DAT KX-SHW.EXE kx-guard.drive kx-guard.lock kx-guard.log" \
    "$(guard_files guards/hung)"
  expect_eq "the hung guard's last result" "not checked: no answer in 2 s" \
    "$("$KX_GUARD" --dir guards list | grep '^hung	' | cut -f 5)"
  no_hidden_files guards
}

# SIGTERM or SIGINT to kx-guard ends the program it runs, leaves every guard as it was or
# checked, and kx-guard ends by that signal.
scenario_interrupt() {
  # The runs' reports are kept in a folder of TMPDIR, which must be gone after each.
  mkdir tmp
  export TMPDIR=$work/tmp
  mkdir drives
  make_drive drives/clean.img 1
  make_drive drives/hung.img 2
  add_all guards clean hung
  local signal expected
  hang_program guards/hung/KX-SHW.EXE gate
  open_gate gate
  # A command started in the background ignores SIGINT; perl gives it back its default, as
  # a terminal's foreground command has it.
  for signal in TERM INT; do
    local log_before status=0
    log_before=$(cat guards/hung/kx-guard.log)
    perl -e '$SIG{INT} = "DEFAULT"; exec @ARGV or die' -- \
      "$KX_GUARD" --dir guards --jobs 1 --timeout 600 check >check.out 2>check.err &
    local pid=$!
    wait_gate "the program under a check"
    kill -"$signal" "$pid"
    wait "$pid" || status=$?
    expected=$((128 + $(kill -l "$signal")))
    expect_eq "kx-guard's exit status after SIG$signal" "$expected" "$status"
    expect_eq "the summary after SIG$signal" "clean verified"$'\n'"hung not checked: the check was interrupted" \
      "$(cat check.out)"
    no_process_left
    expect_eq "the interrupted guard's log" "$log_before" "$(cat guards/hung/kx-guard.log)"
    no_hidden_files guards
    expect_eq "TMPDIR after SIG$signal" "" "$(ls -A tmp)"
  done
  expect_eq "the clean guard's last result" verified "$("$KX_GUARD" --dir guards list | grep '^clean	' | cut -f 5)"

  # An addition interrupted during its installation leaves nothing, not even its name.
  mkdir bin
  cp "$KX_GUARD" bin/kx-guard
  hang_program bin/KX-SHW.EXE gate
  local status=0
  perl -e '$SIG{INT} = "DEFAULT"; exec @ARGV or die' -- bin/kx-guard --dir guards add new drives/clean.img >add.out 2>&1 &
  pid=$!
  wait_gate "the installation"
  kill -INT "$pid"
  wait "$pid" || status=$?
  expect_eq "kx-guard's exit status after SIGINT in an add" 130 "$status"
  no_process_left
  expect_eq "the collection after the interrupted add" "clean hung" "$(ls guards | tr '\n' ' ' | sed 's/ $//')"
  no_hidden_files guards
  expect_eq "TMPDIR after the interrupted add" "" "$(ls -A tmp)"
}

# --json and --metrics of one check of every outcome, parsed back and compared with the
# summary.
scenario_outputs() {
  needs jq
  mkdir drives
  local name i=0
  for name in changed clean gone hung; do i=$((i + 1)); make_drive "drives/$name.img" "$i"; done
  add_all guards changed clean gone hung
  change_boot_sector drives/changed.img
  change_file drives/changed.img MSDOS.SYS
  rm drives/gone.img
  hang_program guards/hung/KX-SHW.EXE gate.hung
  mkfifo gate.hung
  exec {hung_fd}<>gate.hung

  local status=0 summary_status=0 summary
  "$KX_GUARD" --dir guards --timeout 2 --json --metrics metrics/kx.prom check >check.json 2>check.err ||
    status=$?
  expect_eq "the check with --metrics into a missing folder" 2 "$status"
  [[ $(cat check.err) == "kx-guard: cannot write $work/metrics/kx.prom: "* ]] || fail "its error: $(cat check.err)"
  mkdir metrics
  status=0
  "$KX_GUARD" --dir guards --timeout 2 --json --metrics metrics/kx.prom check >check.json || status=$?
  summary=$("$KX_GUARD" --dir guards --timeout 2 check) || summary_status=$?
  local expected="changed changed: BOOT SECTOR, C:\\MSDOS.SYS
clean verified
gone not checked: Required DOS file not found! Program aborted! See Users Manual!
hung not checked: no answer in 2 s"
  expect_eq "the summary" "$expected" "$summary"
  expect_eq "the exit codes of the two checks" "1 1" "$status $summary_status"

  jq -e . check.json >/dev/null || fail "--json is not one JSON document"
  expect_eq "the JSON's lines" "$expected" "$(jq -r '.guards[] | "\(.name) \(.summary)"' check.json)"
  expect_eq "the JSON's format and exit code" "kx-guard-check 1 1 $work/guards" \
    "$(jq -r '"\(.format) \(.format_version) \(.exit_code) \(.collection)"' check.json)"
  expect_eq "the JSON's results" "changed changed
clean verified
gone not checked
hung not checked" "$(jq -r '.guards[] | "\(.name) \(.result)"' check.json)"
  expect_eq "the JSON's counts" '{"changed":1,"not checked":2,"verified":1}' "$(jq -c -S .counts check.json)"
  expect_eq "the drives" "$work/drives/changed.img $work/drives/clean.img $work/drives/gone.img $work/drives/hung.img" \
    "$(jq -r '[.guards[].drive] | join(" ")' check.json)"
  # Each drive's report, as the program wrote it: the objects that differ are those named.
  expect_eq "the changed drive's objects" "BOOT SECTOR changed
C:\\IO.SYS verified
C:\\MSDOS.SYS changed
C:\\COMMAND.COM verified" \
    "$(jq -r '.guards[0].report.objects[] | "\(.name) \(.outcome)"' check.json)"
  expect_eq "the reports' results" "changed verified not checked null" \
    "$(jq -r '[.guards[] | .report.result // "null"] | join(" ")' check.json)"
  expect_eq "the unreadable drive's message" "Required DOS file not found! Program aborted! See Users Manual!" \
    "$(jq -r '.guards[2].report.message' check.json)"

  # The metrics: a number per result, the time and duration of each guard's check, counts.
  local metrics=metrics/kx.prom
  expect_eq "the metrics' results" 'kx_guard_result{guard="changed"} 1
kx_guard_result{guard="clean"} 0
kx_guard_result{guard="gone"} 2
kx_guard_result{guard="hung"} 2' "$(grep '^kx_guard_result{' "$metrics")"
  expect_eq "the metrics' counts" 'kx_guard_guards{result="verified"} 1
kx_guard_guards{result="changed"} 1
kx_guard_guards{result="not checked"} 2' "$(grep '^kx_guard_guards{' "$metrics")"
  expect_eq "the metrics' guards with a time and a duration" "changed clean gone hung changed clean gone hung" \
    "$(sed -nE 's/^kx_guard_check_(timestamp|duration)_seconds\{guard="([^"]*)"\} [0-9.]+$/\2/p' "$metrics" | tr '\n' ' ' | sed 's/ $//')"
  local now started
  now=$(date +%s)
  started=$(sed -nE 's/^kx_guard_check_timestamp_seconds\{guard="clean"\} ([0-9]+)\..*/\1/p' "$metrics")
  [ -n "$started" ] && [ "$started" -le "$now" ] && [ "$started" -gt $((now - 600)) ] ||
    fail "the clean guard's check time $started is not of this check"
  local hung_seconds
  hung_seconds=$(sed -nE 's/^kx_guard_check_duration_seconds\{guard="hung"\} ([0-9.]+)$/\1/p' "$metrics")
  awk -v s="$hung_seconds" 'BEGIN { exit !(s >= 2) }' || fail "the hung guard's duration $hung_seconds is under its timeout"
  grep -vE '^(# (HELP|TYPE) kx_guard_[a-z_]+ .*|kx_guard_[a-z_]+\{[a-z]+="[^"]*"\} [0-9.]+)$' "$metrics" &&
    fail "the metrics file holds lines of no known form"
  expect_eq "the metrics folder" "kx.prom" "$(ls -A metrics)"
}

# accept records a drive afresh after a meant change, keeping the old record; a drive that
# cannot be read changes nothing.
scenario_accept() {
  mkdir drives
  make_drive drives/one.img 1
  make_drive drives/two.img 2
  add_all guards one two
  cp guards/one/KX-DAT.DAT old.dat
  local marks
  marks=$(stat -c %A guards/one/KX-DAT.DAT)
  cp guards/one/kx-guard.log old.log
  change_file drives/one.img COMMAND.COM
  expect_eq "the check after the change" "one changed: C:\\COMMAND.COM" "$("$KX_GUARD" --dir guards check one || true)"
  cp guards/one/kx-guard.log changed.log

  local status=0 out
  out=$("$KX_GUARD" --dir guards accept one 2>&1) || status=$?
  expect_eq "accept" "0 one accepted: $work/drives/one.img" "$status $out"
  local stamp
  stamp=$(cd guards/one && ls KX-DAT.DAT.* | sed 's/^KX-DAT\.DAT\.//')
  [[ $stamp =~ ^[0-9]{8}T[0-9]{6}Z$ ]] || fail "the old data file's name: KX-DAT.DAT.$stamp"
  expect_eq "the guard's files after accept" \
    "BOOTSECT.DAT KX-DAT.DAT KX-DAT.DAT.$stamp KX-SHW.EXE kx-guard.drive kx-guard.lock kx-guard.log kx-guard.log.$stamp" \
    "$(guard_files guards/one)"
  cmp -s old.dat "guards/one/KX-DAT.DAT.$stamp" || fail "the old data file was not kept as it was"
  cmp -s changed.log "guards/one/kx-guard.log.$stamp" || fail "the old log was not kept as it was"
  cmp -s old.dat guards/one/KX-DAT.DAT && fail "the data file was not recorded afresh"
  expect_eq "the new data file's marks" "$marks" "$(stat -c %A guards/one/KX-DAT.DAT)"
  expect_eq "the check after accept" "one verified"$'\n'"two verified" "$("$KX_GUARD" --dir guards check)"

  # An unreadable drive: refused, and every file of the guard left as it was.
  local before
  before=$(cd guards/two && for f in $(ls -A); do printf '%s %s\n' "$f" "$(sha256sum <"$f" | cut -c1-16)"; done)
  truncate -s 8192 drives/two.img
  status=0
  out=$("$KX_GUARD" --dir guards accept two 2>&1) || status=$?
  expect_eq "accept of an unreadable drive" \
    "2 kx-guard: two not accepted: Required DOS file not found! Program aborted! See Users Manual!" "$status $out"
  expect_eq "the refused guard's files" "$before" \
    "$(cd guards/two && for f in $(ls -A); do printf '%s %s\n' "$f" "$(sha256sum <"$f" | cut -c1-16)"; done)"
  status=0
  out=$("$KX_GUARD" --dir guards accept nine 2>&1) || status=$?
  expect_eq "accept of a guard that is not there" "2 kx-guard: nine: no such guard in $work/guards" "$status $out"
  no_hidden_files guards
}

# add of several pairs at once: installed in parallel, a failed one leaves nothing.
scenario_add_many() {
  mkdir drives
  local name i=0
  for name in a1 a2 a3 a4 a5 a6; do i=$((i + 1)); make_drive "drives/$name.img" "$i"; done
  head -c 100000 /dev/zero >drives/blank.img
  local status=0 out err
  out=$(umask 000 && "$KX_GUARD" --dir guards add a1 drives/a1.img a2 drives/a2.img bad drives/blank.img \
    a3 drives/a3.img a4 drives/a4.img missing drives/missing.img a5 drives/a5.img a6 drives/a6.img 2>add.err) ||
    status=$?
  expect_eq "add's exit status" 2 "$status"
  expect_eq "add's lines" "$(for n in a1 a2 a3 a4 a5 a6; do echo "$n added: $work/drives/$n.img"; done)" "$out"
  expect_eq "add's errors" "kx-guard: $work/drives/missing.img: no such drive
kx-guard: bad not added: Required DOS file not found! Program aborted! See Users Manual!" "$(cat add.err)"
  expect_eq "the collection" "a1 a2 a3 a4 a5 a6" "$(ls -A guards | tr '\n' ' ' | sed 's/ $//')"
  for name in a1 a2 a3 a4 a5 a6; do
    expect_eq "$name's folder under umask 000" "drwx------" "$(stat -c %A "guards/$name")"
  done
  expect_eq "the check" "$(for n in a1 a2 a3 a4 a5 a6; do echo "$n verified"; done)" "$("$KX_GUARD" --dir guards check)"
  status=0
  "$KX_GUARD" --dir guards add a7 drives/a1.img a8 >/dev/null 2>&1 || status=$?
  expect_eq "add with a name and no drive" 2 "$status"
  [ ! -e guards/a7 ] || fail "an add with an odd number of words added a guard"
}

# Two shards of one collection check every guard exactly once between them.
scenario_shards() {
  mkdir drives
  local names name i=0 pairs=()
  names=$(names_of 16)
  for name in $names; do i=$((i + 1)); make_drive "drives/$name.img" "$i"; pairs+=("$name" "drives/$name.img"); done
  "$KX_GUARD" --dir guards add "${pairs[@]}" >/dev/null
  local first second whole
  first=$("$KX_GUARD" --dir guards --shard 1/2 check)
  second=$("$KX_GUARD" --dir guards --shard=2/2 check)
  whole=$("$KX_GUARD" --dir guards --shard 1/1 check)
  expect_eq "the two shards together" "$whole" "$(printf '%s\n%s\n' "$first" "$second" | sort)"
  expect_eq "the whole collection" "$(for n in $names; do echo "$n verified"; done)" "$whole"
  [ -n "$first" ] && [ -n "$second" ] || fail "a shard of 16 guards is empty"
  expect_eq "a shard is the same in every run" "$first" "$("$KX_GUARD" --dir guards --shard 1/2 check)"
  local shard status
  for shard in 0/2 3/2 1/0 1 a/b 1/2/3 ""; do
    status=0
    "$KX_GUARD" --dir guards --shard "$shard" check >/dev/null 2>&1 || status=$?
    expect_eq "--shard '$shard'" 2 "$status"
  done
}

# A link planted in place of one of kx-guard's own files (today's or an earlier one's) is
# left as it is, and so is what it points to.
scenario_links() {
  mkdir drives
  make_drive drives/one.img 1
  add_all guards one
  local file expected
  for file in kx-guard.log kx-guard.lock kx-guard.drive .kx-guard.log.new .kx-guard.err; do
    echo precious >"target.$file"
    local saved=""
    if [ -e "guards/one/$file" ]; then
      saved=saved.$file
      mv "guards/one/$file" "$saved"
    fi
    ln -s "$work/target.$file" "guards/one/$file"
    case $file in
      .*) expected="one verified" ;;
      *) expected="one not checked: unsafe file $work/guards/one/$file" ;;
    esac
    expect_eq "the check with a link at $file" "$expected" "$("$KX_GUARD" --dir guards check one || true)"
    expect_eq "the link at $file" "$work/target.$file" "$(readlink "guards/one/$file")"
    expect_eq "the target of the link at $file" precious "$(cat "target.$file")"
    rm "guards/one/$file"
    [ -z "$saved" ] || mv "$saved" "guards/one/$file"
  done
  # The metrics file is replaced, never written through a link.
  echo precious >target.prom
  ln -s "$work/target.prom" kx.prom
  "$KX_GUARD" --dir guards --metrics kx.prom check >/dev/null
  expect_eq "the target of a link at the metrics file" precious "$(cat target.prom)"
  [ -f kx.prom ] && [ ! -L kx.prom ] || fail "the metrics file is not a file of its own"
}

# A guard folder or program that another user owns, or that others may write, is never run.
scenario_owners() {
  [ "$(id -u)" -eq 0 ] || { echo "SKIPPED: needs root, to give files to another user"; exit 77; }
  mkdir drives
  make_drive drives/one.img 1
  make_drive drives/two.img 2
  add_all guards one two
  local change log_before
  for change in "chown nobody guards/one" "chmod o+w guards/one" "chown nobody guards/one/KX-SHW.EXE" \
                "chmod o+w guards/one/KX-SHW.EXE"; do
    log_before=$(stat -c '%i %Y' guards/one/kx-guard.log)
    $change
    expect_eq "the check after $change" "one not checked: unsafe permissions"$'\n'"two verified" \
      "$("$KX_GUARD" --dir guards check || true)"
    expect_eq "the log after $change" "$log_before" "$(stat -c '%i %Y' guards/one/kx-guard.log)"
    chown -R root guards/one
    chmod o-w guards/one guards/one/KX-SHW.EXE
  done
  expect_eq "the check once they are put back" "one verified"$'\n'"two verified" "$("$KX_GUARD" --dir guards check)"
}

# A guard folder as the earlier kx-guard made it (folder and files by the umask, a log without
# kx-guard's record) is checked and listed.
scenario_earlier() {
  mkdir drives guards guards/old
  make_drive drives/old.img 1
  cp "$KX_PROGRAM" guards/old/KX-SHW.EXE
  chmod 755 guards/old guards/old/KX-SHW.EXE
  echo "$work/drives/old.img" >guards/old/kx-guard.drive
  : >guards/old/kx-guard.lock
  (cd guards/old && printf ' ' | KX_DRIVE_C=$work/drives/old.img ./KX-SHW.EXE >kx-guard.log 2>/dev/null)
  expect_eq "list of the earlier guard" "old	$work/drives/old.img		-	-" "$("$KX_GUARD" --dir guards list)"
  expect_eq "the check of the earlier guard" "old verified" "$("$KX_GUARD" --dir guards check)"
  expect_eq "its files" "KX-DAT.DAT KX-SHW.EXE kx-guard.drive kx-guard.lock kx-guard.log" "$(guard_files guards/old)"
}

# The systemd units as installed verify, with the paths of the installed tree.
scenario_units() {
  needs systemd-analyze
  : "${KX_BUILD_DIR:?the build folder to install from}"
  cmake --install "$KX_BUILD_DIR" --prefix "$work/usr" >install.out || { cat install.out >&2; exit 1; }
  local units=$work/usr/lib/systemd/system prefix unit
  prefix=$(sed -n 's/^ExecStart=\(.*\)\/bin\/kx-guard .*/\1/p' "$units/kx-guard.service")
  mkdir units
  for unit in kx-guard.service kx-guard.timer kx-guard@.service kx-guard@.timer; do
    [ -f "$units/$unit" ] || fail "cmake --install did not install $unit"
    sed "s|$prefix/bin/|$work/usr/bin/|" "$units/$unit" >"units/$unit"
  done
  [ -f usr/etc/default/kx-guard ] || fail "cmake --install did not install the environment file"
  grep -qx 'OnCalendar=daily' units/kx-guard.timer || fail "the timer is not daily"
  grep -qx 'Persistent=true' units/kx-guard.timer || fail "the timer is not persistent"
  grep -qx 'Type=oneshot' units/kx-guard.service || fail "the service is not a oneshot"
  (cd units && systemd-analyze verify --man=no kx-guard.service kx-guard.timer kx-guard@2.service kx-guard@2.timer) \
    >verify.out 2>&1 || { fail "systemd-analyze verify"; sed 's/^/    /' verify.out >&2; }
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
