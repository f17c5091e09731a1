# shellcheck shell=bash
# Making, entering and removing a Debian root (a folder that holds a system
# for chroot), for the scripts that run something in one: tools/wine10 and
# tools/check-fresh-debian. Sourced; it sets no option and no trap of the
# caller's (root_enter and root_contain lend themselves three for the length
# of their call).
#
# What it keeps to, on every path:
# - Mounts exist only in a mount namespace of a run's own (unshare --mount
#   --propagation private): the rest of the machine never sees them. They are
#   taken down on every way out (failure, INT, TERM, HUP, the command killed,
#   the caller killed), and only after every process in the root has ended.
# - Nothing is deleted while anything is mounted in the tree, or while a
#   process has its root there; a listing that cannot be read counts as
#   "mounted", the check and the removal run in a mount namespace of their
#   own (which no later mount reaches), and removal stays on one file system.
#   The tools remove only roots they made (root_make marks them).
# - Paths may hold blanks, tabs, backslashes and any other byte but a newline
#   (a path with one is refused): the kernel's listing writes those escaped
#   (a blank as \040), and it is read decoded, each escape as itself.
# - What makes a root (mmdebstrap, debootstrap) runs in a PID namespace of its
#   own (root_contain): a signal reaches all it starts, and nothing of it
#   outlives the caller.
#
# A root is named by its path; each function takes it as given and works on
# its canonical form (symbolic links resolved), as the kernel reports it.
# Messages go to stderr, each led by $root_name (the caller's name).

root_name=${root_name:-${0##*/}}
# This file, for the namespace's side of root_enter.
root_library=$(realpath -e -- "${BASH_SOURCE[0]}")

root_say() {
  echo "$root_name: $*" >&2
}

# The canonical path of folder $1, or failure when there is none. A path
# that holds a newline is refused, given or resolved: the kernel's listings
# and these functions' own output are read a line at a time, and $(...) would
# drop a newline at its end (naming a neighbour: "tree" for "tree<newline>").
root_canonical() {
  local path
  case "$1" in *$'\n'*) return 1 ;; esac
  # The x keeps the newline that ends realpath's output, and any before it.
  path=$(realpath -e -- "$1" 2>/dev/null && echo x) || return 1
  path=${path%$'\n'x}
  case "$path" in *$'\n'*) return 1 ;; esac
  [ -d "$path" ] && printf '%s\n' "$path"
}

# Mount point $1 as the kernel's listing writes it, decoded: blank, tab,
# newline and backslash are written \040, \011, \012 and \134, and nothing
# else is escaped. Each decodes as itself and nothing more (a digit after an
# escape is a digit, "\0402" is a blank and a 2), the backslash last, so that
# the backslash of a decoded \134 starts no escape. Sets root_point.
root_decode_point() {
  root_point=${1//\\040/ }
  root_point=${root_point//\\011/$'\t'}
  root_point=${root_point//\\012/$'\n'}
  root_point=${root_point//\\134/\\}
}

# The Debian mirror that the host's apt sources use for suite $1: the first
# URI of a deb source (not deb-src) that serves exactly that suite, from the
# deb822 .sources files first, then the one-line sources.list files. $2 is
# apt's folder (default /etc/apt). Fails when none serves it.
root_host_mirror() {
  local suite=$1 apt=${2:-/etc/apt} file uri
  # The first line of the output of all files: no pipe to head, whose early
  # end would fail the loop under a caller's pipefail.
  uri=$(for file in "$apt"/sources.list.d/*.sources; do
    [ -f "$file" ] || continue
    # Keys are case-insensitive; a line that starts with white space goes on
    # the field before it (a key block, say); "Enabled: no" turns a stanza off.
    awk -v suite="$suite" '
      function reset() { deb = 0; served = 0; uri = ""; enabled = 1 }
      function flush() {
        if (deb && served && enabled && uri != "") { print uri; found = 1; exit }
        reset()
      }
      BEGIN { reset() }
      /^[ \t]*#/ { next }
      /^[ \t]*$/ { flush(); next }
      /^[ \t]/ { next }
      {
        colon = index($0, ":")
        if (colon == 0) next
        key = tolower(substr($0, 1, colon - 1))
        n = split(substr($0, colon + 1), words)
        if (key == "types") { for (i = 1; i <= n; i++) if (words[i] == "deb") deb = 1 }
        else if (key == "suites") { for (i = 1; i <= n; i++) if (words[i] == suite) served = 1 }
        else if (key == "uris") { uri = words[1] }
        else if (key == "enabled") { enabled = tolower(words[1]) != "no" }
      }
      END { if (!found) flush() }
    ' "$file"
  done
  for file in "$apt"/sources.list "$apt"/sources.list.d/*.list; do
    [ -f "$file" ] || continue
    # deb [options] URI suite components...; the options may hold blanks.
    awk -v suite="$suite" '
      $1 != "deb" { next }
      {
        line = $0
        sub(/^[ \t]*deb[ \t]+/, "", line)
        if (substr(line, 1, 1) == "[") {
          end = index(line, "]")
          if (end == 0) next
          line = substr(line, end + 1)
        }
        if (split(line, words) >= 2 && words[2] == suite) { print words[1]; exit }
      }
    ' "$file"
  done)
  uri=${uri%%$'\n'*}
  [ -n "$uri" ] && printf '%s\n' "$uri"
}

# Sets the array root_mounted to the mount points at or under root $1 in this
# mount namespace, decoded, last mounted first (the order to unmount them in).
# Fails when the kernel's listing cannot be read: the caller must then take
# the root for mounted.
root_list_mounts() {
  local root lines=() fields i point IFS=$' \t\n'
  root_mounted=()
  root=$(root_canonical "$1") || return 1
  mapfile -t lines </proc/self/mountinfo 2>/dev/null || return 1
  # Every namespace has a root mount: an empty listing is a failed one.
  [ ${#lines[@]} -gt 0 ] || return 1
  for ((i = ${#lines[@]} - 1; i >= 0; i--)); do
    read -r -a fields <<<"${lines[i]}"
    # The mount point is the fifth field.
    root_decode_point "${fields[4]}"
    point=$root_point
    case "$point" in
      "$root" | "$root"/*) root_mounted+=("$point") ;;
    esac
  done
}

# The pids of the processes whose root is root $1 or a folder in it, one a
# line. Fails when this system's processes cannot be listed (no /proc).
root_processes() {
  local root identity pattern
  root=$(root_canonical "$1") || return 1
  [ -d /proc/self ] || return 1
  identity=$(stat -c %d:%i -- "$root") || return 1
  # -lname takes a pattern: the path with its wildcards escaped.
  # shellcheck disable=SC2001 # one substitution for every kind of wildcard
  pattern=$(sed 's/[][*?\\]/\\&/g' <<<"$root")
  # One find and one stat for all of them (a readlink each would take a
  # second for a few hundred). By path, the root and the folders in it; by
  # the folder itself (device and inode), the root as well where its path
  # reads otherwise: seen from a chroot into another namespace's mount, or
  # the mount detached meanwhile. Processes that end meanwhile make both
  # complain and fail: not a fault.
  {
    { find /proc -mindepth 2 -maxdepth 2 -name root \( -lname "$pattern" -o -lname "$pattern/*" \) \
      2>/dev/null || true; } | sed -n 's|^/proc/\([0-9]*\)/root$|\1|p'
    { stat -L -c '%d:%i %n' /proc/[0-9]*/root 2>/dev/null || true; } \
      | sed -n "s|^$identity /proc/\\([0-9]*\\)/root\$|\\1|p"
  } | sort -un
}

# Waits up to $2 tenths of a second for the processes in root $1 to end;
# fails when some still run (or cannot be listed).
root_wait_empty() {
  local root=$1 tenths=$2 i pids
  for ((i = 0; ; i++)); do
    pids=$(root_processes "$root") || return 1
    [ -z "$pids" ] && return 0
    [ "$i" -ge "$tenths" ] && return 1
    sleep 0.1
  done
}

# Ends the processes in root $1: they get $2 tenths of a second to end by
# themselves, then 5 s after SIGTERM, then SIGKILL. Each is ended by its pid.
# Fails when some still run.
root_end_processes() {
  local root=$1 linger=$2 signal pids
  root_wait_empty "$root" "$linger" && return 0
  for signal in TERM KILL; do
    pids=$(root_processes "$root") || break
    [ -n "$pids" ] || return 0
    root_say "ending what is left in $root ($signal): $(tr '\n' ' ' <<<"$pids")"
    # shellcheck disable=SC2086 # one pid a word
    kill -s "$signal" $pids 2>/dev/null
    root_wait_empty "$root" 50 && return 0
  done
  root_say "processes still run in $root: $(root_processes "$root" | tr '\n' ' ')"
  return 1
}

# Unmounts everything at or under root $1 in this namespace, last mounted
# first; a mount still busy after 2 s is detached (umount --lazy), so that
# nothing can reach through it. Fails when anything is left.
root_unmount() {
  local root=$1 point tries
  root_list_mounts "$root" || return 1
  for point in "${root_mounted[@]}"; do
    for ((tries = 0; tries < 20; tries++)); do
      umount -- "$point" 2>/dev/null && break
      sleep 0.1
    done
    if mountpoint -q -- "$point"; then
      root_say "$point is busy; detaching it"
      umount --lazy -- "$point"
    fi
  done
  root_list_mounts "$root" || return 1
  [ ${#root_mounted[@]} -eq 0 ] && return 0
  root_say "still mounted: ${root_mounted[*]}"
  return 1
}

# Deletes the folder $1 (a root, or any tree), never through a mount: it
# refuses while anything is mounted in the tree (or the listing fails), while
# the folder is a mount point itself, or while a process has its root there
# (or the processes cannot be listed), and stays on the folder's own file
# system. The check and the deletion run in a mount namespace of their own,
# private, made for them: a mount made anywhere after its listing was read
# never reaches into it, so nothing the deletion walks can have been mounted
# after the check (a namespace that cannot be made is a refusal). Nothing
# there is success; a link there, or anything but a folder, is refused.
root_remove() {
  local dir
  [ -e "$1" ] || [ -L "$1" ] || return 0
  if [ -L "$1" ] || ! dir=$(root_canonical "$1"); then
    root_say "not removing $1: not a folder (or its path holds a newline)"
    return 1
  fi
  # shellcheck disable=SC2016 # expanded by that bash
  unshare --mount --propagation private -- \
    bash -c 'root_name=$0 && . "$1" && root_remove_here "$2"' "$root_name" "$root_library" "$dir" \
    || return 1
}

# root_remove's side in its own namespace: the checks, then the deletion.
root_remove_here() {
  local dir=$1 pids
  if ! root_list_mounts "$dir"; then
    root_say "not removing $dir: cannot list what is mounted"
    return 1
  fi
  if [ ${#root_mounted[@]} -gt 0 ] || mountpoint -q -- "$dir"; then
    root_say "not removing $dir: something is mounted in it: ${root_mounted[*]:-$dir}"
    return 1
  fi
  if ! pids=$(root_processes "$dir"); then
    root_say "not removing $dir: cannot list the processes"
    return 1
  fi
  if [ -n "$pids" ]; then
    root_say "not removing $dir: processes run in it: $(tr '\n' ' ' <<<"$pids")"
    return 1
  fi
  rm -rf --one-file-system -- "$dir" || { root_say "cannot remove $dir"; return 1; }
}

# The file a tool writes into each root it makes, as it starts to make it
# (before anything else is in there): what holds none, the tool did not make.
root_made_marker=.zarvik-made

# Makes the folder $1 for a root, marked as made by $root_name. Its parent
# must exist, and $1 must not: a folder already there is not this tool's to
# take. Fails otherwise.
root_make() {
  local dir=$1
  case "$dir" in *$'\n'*) root_say "not making $dir: its path holds a newline"; return 1 ;; esac
  mkdir -- "$dir" || return 1
  printf '%s\n' "$root_name" >"$dir/$root_made_marker" || return 1
}

# Removes root $1 as root_remove does, but only a root that a tool made:
# one that holds the marker root_make writes, or one of the files named
# after it (another marker that only the tool writes, into roots it made).
# A folder that holds none is refused and left as it is; none there is
# success.
root_remove_made() {
  local dir=$1 marker
  [ -e "$dir" ] || [ -L "$dir" ] || return 0
  shift
  for marker in "$root_made_marker" "$@"; do
    if [ -f "$dir/$marker" ] && [ ! -L "$dir/$marker" ]; then
      root_remove "$dir"
      return
    fi
  done
  root_say "not removing $dir: $root_name did not make it (it holds no $root_made_marker); remove it yourself, or name another folder"
  return 1
}

# Runs a command that makes a root (mmdebstrap, debootstrap) so that every
# signal reaches all it starts, whatever process group or session those
# join (apt runs dpkg in a session of its own):
#
#   root_contain [--linger TENTHS] [--close FD]... COMMAND [ARG]...
#     --linger TENTHS  after a signal, what runs gets this long to end
#                      (default 100) before it is killed
#     --close FD       COMMAND does not inherit descriptor FD (a lock, say)
#
# COMMAND runs in a mount namespace and a PID namespace of its own, under an
# init of its own (root_contain_init). INT, TERM or HUP to the caller go to
# that init, which passes them to every process in the namespace, waits for
# COMMAND and then ends: the kernel kills whatever is left in the namespace
# with it. A caller killed outright takes it all with it (unshare gets
# SIGKILL as its parent dies, and its child the init with it). Result:
# COMMAND's status; on INT, TERM or HUP, once everything has ended, the
# signal is raised again in the caller (its own trap, if any, runs then).
# Under set -e, call it in a condition.
root_contain() {
  local linger=100 closed=() fd
  while [ $# -gt 0 ]; do
    case "$1" in
      --linger) linger=$2; shift 2 ;;
      --close) closed+=("$2"); shift 2 ;;
      *) break ;;
    esac
  done
  # shellcheck disable=SC2016 # expanded by that bash
  (
    for fd in "${closed[@]}"; do
      case "$fd" in *[!0-9]* | "") exit 1 ;; esac
      eval "exec $fd>&-"
    done
    exec setpriv --pdeathsig KILL -- env --default-signal=INT,QUIT unshare --mount --propagation private \
      --pid --fork --kill-child=KILL --mount-proc -- env --default-signal=INT,QUIT,TERM,HUP \
      bash -c 'root_name=$0 && . "$1" && shift && root_contain_init "$@"' "$root_name" "$root_library" "$linger" "$@"
  ) 0<&0 &
  root_wait_run $! root_contain_pass
}

# Passes signal $1 to the run of root_contain whose unshare is pid $2.
# unshare ignores INT and TERM itself: the signal goes to the init, its
# child (before unshare has made it, to unshare as KILL, which ends both).
root_contain_pass() {
  local init
  init=$(cat "/proc/$2/task/$2/children" 2>/dev/null)
  init=${init%% *}
  if [ -n "$init" ]; then
    kill -s "$1" "$init" 2>/dev/null
  else
    kill -s KILL "$2" 2>/dev/null
  fi
}

# Passes signal $1 to the run of root_enter, pid $2.
root_enter_pass() {
  kill -s "$1" "$2" 2>/dev/null
}

# The caller's side of root_enter and root_contain: waits for the run, pid
# $1, while INT, TERM and HUP go to it through function $2 (given the
# signal's name and the pid), then gives the caller its own traps back and,
# after a signal, raises it again in the caller. Result: the run's status.
root_wait_run() {
  local run=$1 pass=$2 status saved signal
  root_run_signal=""
  saved=$(trap -p INT TERM HUP)
  # shellcheck disable=SC2064 # the pid and the function, now
  for signal in INT TERM HUP; do
    trap "root_run_signal=$signal; $pass $signal $run" "$signal"
  done
  while :; do
    wait "$run" 2>/dev/null
    status=$?
    # A trapped signal ends the wait early, the run still going.
    [ "$status" -gt 128 ] && kill -0 "$run" 2>/dev/null && continue
    break
  done
  trap - INT TERM HUP
  eval "$saved"
  [ -n "$root_run_signal" ] && kill -s "$root_run_signal" "$BASHPID"
  return "$status"
}

# root_contain's init, the first process of the PID namespace: runs the
# command ($2 on, after the linger $1), passes INT, TERM and HUP to every
# process in the namespace, and ends with the command's status, or with 128
# and the signal's number after one (once the command has ended, or the
# linger is over).
root_contain_init() {
  local linger=$1 command status signal="" i
  shift
  trap 'signal=INT' INT
  trap 'signal=TERM' TERM
  trap 'signal=HUP' HUP
  # A command started with & would ignore SIGINT; env gives it back.
  env --default-signal=INT,QUIT "$@" &
  command=$!
  wait "$command"
  status=$?
  if [ -n "$signal" ]; then
    trap '' INT TERM HUP
    # To every process in this namespace but this one.
    kill -s "$signal" -1 2>/dev/null
    for ((i = 0; i < linger; i++)); do
      kill -0 "$command" 2>/dev/null || break
      read -r -t 0.1 <> <(:)
    done
    status=$((128 + $(kill -l "$signal")))
  fi
  exit "$status"
}

# Runs a command in root ROOT, in a mount namespace of its own:
#
#   root_enter [OPTION]... ROOT COMMAND [ARG]...
#     --bind PATH        PATH of this machine also at PATH in the root
#     --userspec U:G     run COMMAND as user U, group G (chroot --userspec)
#     --linger TENTHS    what COMMAND leaves running gets this long to end by
#                        itself before SIGTERM (default 100; 20 on a signal)
#     --close FD         COMMAND does not inherit descriptor FD (a lock, say)
#
# Mounted there, in this order: the root onto itself (so that / in the root
# is a mount point, as in a container, and a mount namespace can be made
# there), /proc, /dev, /dev/pts, a tmpfs on /dev/shm, then each --bind. Each
# place must be a folder of the root, not a link. Result: COMMAND's status;
# 1 when the root cannot be entered. On INT, TERM or HUP the run is ended,
# the mounts taken down, and the signal is then raised again in the caller
# (its own trap, if any, runs then). A caller killed outright takes the run
# with it: the namespace's side sees it gone and ends everything. Under
# set -e, call it in a condition (root_enter ... || status=$?).
root_enter() {
  # A command started with & would ignore SIGINT; env gives it back.
  # shellcheck disable=SC2016 # expanded by that bash
  env --default-signal=INT,QUIT unshare --mount --propagation private -- \
    bash -c 'root_name=$0 && . "$1" && shift && root_inside "$@"' "$root_name" "$root_library" "$@" 0<&0 &
  root_wait_run $! root_enter_pass
}

# The namespace's side of root_enter (same arguments): mounts, runs the
# command, and on every way out ends what runs in the root, then unmounts.
root_inside() {
  local binds=() userspec=() linger=100 closed=() root place child caller status
  while [ $# -gt 0 ]; do
    case "$1" in
      --bind) binds+=("$2"); shift 2 ;;
      --userspec) userspec=(--userspec="$2"); shift 2 ;;
      --linger) linger=$2; shift 2 ;;
      --close) closed+=("$2"); shift 2 ;;
      *) break ;;
    esac
  done
  root=$(root_canonical "$1") || { root_say "no root $1 (or its path holds a newline)"; exit 1; }
  shift
  for place in "${binds[@]}"; do
    case "$place" in *$'\n'*) root_say "cannot bind $place: its path holds a newline"; exit 1 ;; esac
  done
  caller=$PPID
  # Globals: the traps read them after this function has ended.
  root_inside_root=$root
  root_inside_linger=$linger
  root_inside_child=""
  root_inside_watcher=""
  trap root_leave EXIT
  trap 'root_leave_on INT' INT
  trap 'root_leave_on TERM' TERM
  trap 'root_leave_on HUP' HUP
  for place in "" /proc /dev /dev/pts /dev/shm "${binds[@]}"; do
    if [ ! -d "$root$place" ] || [ -L "$root$place" ]; then
      root_say "cannot enter $root: $root$place is not a folder"
      exit 1
    fi
  done
  if ! { mount --bind -- "$root" "$root" \
    && mount -t proc proc "$root/proc" \
    && mount --bind /dev "$root/dev" \
    && mount --bind /dev/pts "$root/dev/pts" \
    && mount -t tmpfs -o mode=1777 tmpfs "$root/dev/shm"; }; then
    root_say "cannot mount into $root"
    exit 1
  fi
  for place in "${binds[@]}"; do
    mount --bind -- "$place" "$root$place" || { root_say "cannot mount $place into $root"; exit 1; }
  done
  (
    for fd in "${closed[@]}"; do
      case "$fd" in *[!0-9]* | "") exit 1 ;; esac
      eval "exec $fd>&-"
    done
    exec env --default-signal=INT,QUIT chroot "${userspec[@]}" "$root" "$@"
  ) 0<&0 &
  child=$!
  root_inside_child=$child
  # A caller that has ended sends nothing here: a watcher sees this shell
  # reparented and ends the run; this shell killed outright runs no trap: the
  # watcher sees it gone and does its work, holding what the run holds (a
  # lock the caller passed on, say) until it is done. It starts no program
  # (bash's own timed read waits), and root_leave waits for it to end: nothing
  # of it outlives the run.
  root_inside_identity=$(root_identity "$$") || exit 1
  (
    exec {never}<> <(:)
    while :; do
      if [ "$(root_identity "$$")" != "$root_inside_identity" ]; then
        root_say "the run in $root was killed; ending what it left"
        root_end_processes "$root" 0
        root_unmount "$root"
        exit
      fi
      if [ "$(root_parent)" != "$caller" ]; then
        root_say "its caller has ended; ending the run"
        # Signalled only while it is still this run's shell, not a process
        # that got its pid since.
        [ "$(root_identity "$$")" = "$root_inside_identity" ] && kill -s TERM "$$"
        exit
      fi
      read -r -t 0.2 -u "$never"
    done
  ) &
  root_inside_watcher=$!
  # (Quiet: bash would print the command's code if a signal ended it.)
  wait "$child" 2>/dev/null
  status=$?
  root_inside_child=""
  exit "$status"
}

# The fields of /proc/PID/stat after the command's name (which is in
# parentheses and may hold anything), from the state on: the array
# root_stat. Fails when there is no such process.
root_read_stat() {
  local stat
  read -r stat 2>/dev/null <"/proc/$1/stat" || return 1
  read -r -a root_stat <<<"${stat##*) }"
}

# The parent of this shell as the kernel sees it now ($PPID keeps the first);
# nothing when this shell is gone.
root_parent() {
  root_read_stat "$$" || return 1
  echo "${root_stat[1]}"
}

# Process $1's identity: its pid and its start time, which a later process
# with the same pid does not share. Fails when there is no such process.
root_identity() {
  root_read_stat "$1" || return 1
  echo "$1 ${root_stat[19]}"
}

# Every way out of root_inside: end what runs in the root, then unmount.
# A second signal (Ctrl-C sends one to the caller too, which passes it on)
# must not cut that short.
root_leave() {
  trap - EXIT
  trap '' INT TERM HUP
  if [ -n "$root_inside_watcher" ]; then
    kill -s KILL "$root_inside_watcher" 2>/dev/null
    wait "$root_inside_watcher" 2>/dev/null
  fi
  if [ -n "$root_inside_child" ]; then
    kill -s TERM "$root_inside_child" 2>/dev/null
    # Ended here, it is no job of this shell's to report.
    disown "$root_inside_child" 2>/dev/null
  fi
  root_end_processes "$root_inside_root" "$root_inside_linger"
  root_unmount "$root_inside_root"
}

# On signal $1: the same, with less time to linger, then the signal again so
# that the caller sees it.
root_leave_on() {
  root_inside_linger=$((root_inside_linger < 20 ? root_inside_linger : 20))
  root_leave
  trap - "$1"
  kill -s "$1" "$BASHPID"
}
