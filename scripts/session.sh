# The helpers of the user's guide's sessions (docs/*.md), read by each
# session from the top of the tree (". scripts/session.sh"), so that a
# session that goes wrong ends with the reason instead of waiting, and
# leaves nothing running:
#   serve LOG COMMAND [ARG...]
#       starts COMMAND (a server, an adapter) in the background with its
#       output and errors in LOG, as the session's `COMMAND > LOG 2>&1 &`
#       would; $! is its process, as after `&`. LOG "-" leaves them on the
#       session's own (a server that names its log file itself).
#   wait_for COMMAND [ARG...]
#       runs COMMAND every 0.1 s until it succeeds (a grep of a log, say),
#       as `until COMMAND; do sleep 0.1; done` would; each try must end by
#       itself (a page's curl has its -m, a tool its --timeout). It gives
#       up, and ends the session with status 1, when a process that serve
#       started ends or is stopped (SIGSTOP, Ctrl-Z) first, printing that
#       process's end and the errors of its log, or after WAIT_SECONDS (60)
#       seconds, printing the errors of every log of serve's. A process the
#       session has waited for (`wait`) has ended as the session meant, and
#       is no longer watched.
#   wait [PID...]
#       waits, as bash's wait does, for at most WAIT_SECONDS: a process that
#       does not end by then, or is stopped, ends the session with status 1
#       and the reason. Without PIDs (the end of a session, after its
#       servers were asked to stop) a process that ended with a status
#       other than 0 ends the session with status 1 too, naming the process,
#       its status and its log's errors; with PIDs the page reads the status.
#   on_exit COMMAND [ARG...]
#       runs COMMAND when the session ends, after what it ran in the
#       background has stopped (servers of its own that are no jobs: a
#       Redis cluster's). Registered before what it cleans up starts, it
#       runs also when the session is interrupted while that starts.
# On any exit (its end, a failed step, Ctrl-C, a SIGTERM or a hang-up) the
# session stops what it still runs in the background, within seconds: a
# SIGTERM, and for a process still there 5 s later a SIGCONT (a stopped one
# cannot end) and, 3 s after that, a SIGKILL, each step named on the error
# stream.

SESSION_SERVED=()  # "pid log" of each process serve started and no wait has seen end
SESSION_ON_EXIT=()  # the commands of on_exit, quoted for eval

on_exit() {
  SESSION_ON_EXIT+=("$(printf '%q ' "$@")")
}

serve() {
  local log=$1
  shift
  if [ "$log" = - ]; then
    "$@" &
  else
    "$@" > "$log" 2>&1 &
  fi
  SESSION_SERVED+=("$! $log")
}

# The errors a log holds (its last five), or its last five lines; nothing
# for output that went to the session's own.
session_errors() {
  [ "$1" != - ] || return 0
  local errors
  errors=$(grep -E ' (ERROR|FATAL) ' "$1" 2>/dev/null | tail -n 5)
  if [ -n "$errors" ]; then
    echo "$errors"
  else
    tail -n 5 "$1" 2>/dev/null
  fi
}

# The state of process $1 as the kernel gives it (R, S, D, T for stopped,
# Z for ended and not yet reaped), or nothing once it is gone. A tracer's
# stop (t: a debugger, a leak checker looking at a process as it ends)
# passes by itself, so it is not taken for one.
session_state() {
  local stat
  stat=$(cat "/proc/$1/stat" 2>/dev/null) || return 0
  stat=${stat##*) }
  echo "${stat%% *}"
}

# Of the processes given, those that have not ended, with " stopped" after
# each stopped one ("12 34 stopped").
session_left() {
  local pid left=""
  for pid in "$@"; do
    case "$(session_state "$pid")" in
      "" | Z) ;;
      T) left+=" $pid stopped" ;;
      *) left+=" $pid" ;;
    esac
  done
  echo "${left# }"
}

# Waits up to $1 seconds until none of the other arguments' processes runs;
# prints those left (as session_left) when some are. With "stopped" as $2
# it gives up at once when one of them is stopped.
session_await() {
  local deadline=$((SECONDS + $1)) give_up=$2 left
  shift 2
  for (( ; ; )); do
    left=$(session_left "$@")
    [ -n "$left" ] || return 0
    if [ $SECONDS -ge $deadline ] || { [ "$give_up" = stopped ] && [[ $left == *stopped* ]]; }; then
      echo "$left"
      return 1
    fi
    sleep 0.1
  done
}

# The log serve gave process $1, or nothing.
session_log() {
  local entry
  for entry in "${SESSION_SERVED[@]}"; do
    [ "${entry%% *}" != "$1" ] || echo "${entry#* }"
  done
}

# "its log LOG shows:" and its errors, for a log of serve's of process $1.
session_show_log() {
  local log
  log=$(session_log "$1")
  [ -n "$log" ] && [ "$log" != - ] || return 0
  echo "its log $log shows:" >&2
  session_errors "$log" >&2
}

# Ends the session with status 1, naming each process that session_left
# listed in $2 and why it is still there; $1 says what waited for them.
session_give_up() {
  local doing=$1 pid
  set -- $2
  while [ $# -gt 0 ]; do
    pid=$1
    shift
    if [ "${1:-}" = stopped ]; then
      shift
      echo "$doing: process $pid is stopped (SIGSTOP or Ctrl-Z), so it cannot end" >&2
    else
      echo "$doing: process $pid did not end within ${WAIT_SECONDS:-60} s" >&2
    fi
    session_show_log "$pid"
  done
  exit 1
}

wait_for() {
  local deadline=$((SECONDS + ${WAIT_SECONDS:-60})) entry pid status
  until "$@" 2>/dev/null; do
    for entry in "${SESSION_SERVED[@]}"; do
      pid=${entry%% *}
      case "$(session_state "$pid")" in
        T)
          echo "wait_for: process $pid is stopped (SIGSTOP or Ctrl-Z), so this cannot come true: $*" >&2
          session_show_log "$pid"
          exit 1
          ;;
      esac
      # A process of the session's own that has ended is no longer among
      # its running jobs; wait gives its exit status.
      case " $(jobs -rp | tr '\n' ' ') " in
        *" $pid "*) continue ;;
      esac
      builtin wait "$pid" 2>/dev/null
      status=$?
      echo "wait_for: process $pid ended (exit status $status) before this came true: $*" >&2
      session_show_log "$pid"
      exit 1
    done
    if [ $SECONDS -ge $deadline ]; then
      echo "wait_for: gave up after ${WAIT_SECONDS:-60} s waiting for: $*" >&2
      for entry in "${SESSION_SERVED[@]}"; do
        echo "the log ${entry#* } of process ${entry%% *} shows:" >&2
        session_errors "${entry#* }" >&2
      done
      exit 1
    fi
    sleep 0.1
  done
}

# wait, bounded, and what it waited for is no longer watched.
wait() {
  local pids=("$@") entry kept=() pid status=0 left
  [ $# -gt 0 ] || pids=($(jobs -p) $(for entry in "${SESSION_SERVED[@]}"; do echo "${entry%% *}"; done))
  if ! left=$(session_await "${WAIT_SECONDS:-60}" stopped "${pids[@]}"); then
    session_give_up wait "$left"
  fi
  if [ $# -gt 0 ]; then
    builtin wait "$@"
    status=$?
  else
    for pid in "${pids[@]}"; do
      builtin wait "$pid" 2>/dev/null
      status=$?
      # 127: bash no longer knows the process (waited for before).
      [ $status -ne 0 ] && [ $status -ne 127 ] || continue
      echo "wait: process $pid ended with exit status $status" >&2
      session_show_log "$pid"
      exit 1
    done
    status=0
  fi
  for entry in "${SESSION_SERVED[@]}"; do
    case " ${pids[*]} " in
      *" ${entry%% *} "*) ;;
      *) kept+=("$entry") ;;
    esac
  done
  SESSION_SERVED=("${kept[@]}")
  return $status
}

session_stop() {
  local left command pid
  # The stop runs to its end: a second Ctrl-C does not cut it short.
  trap '' INT TERM HUP
  left=$(jobs -p)
  if [ -n "$left" ]; then
    kill $left 2>/dev/null
    if ! left=$(session_await 5 - $left); then
      left=${left// stopped/}
      for pid in $left; do echo "session: process $pid still runs 5 s after its SIGTERM: SIGCONT" >&2; done
      kill -CONT $left 2>/dev/null
      if ! left=$(session_await 3 - $left); then
        left=${left// stopped/}
        for pid in $left; do echo "session: process $pid still runs 3 s after its SIGCONT: SIGKILL" >&2; done
        kill -KILL $left 2>/dev/null
      fi
    fi
    builtin wait $(jobs -p) 2>/dev/null
  fi
  for command in "${SESSION_ON_EXIT[@]}"; do
    eval "$command"
  done
}

trap session_stop EXIT
trap 'exit 130' INT
trap 'exit 143' TERM
trap 'exit 129' HUP
