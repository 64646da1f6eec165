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
#       as `until COMMAND; do sleep 0.1; done` would. It gives up, and ends
#       the session with status 1, when a process that serve started ends
#       first, printing that process's end and the errors of its log, or
#       after WAIT_SECONDS (60) seconds, printing the errors of every log
#       of serve's. A process the session has waited for (`wait`) has ended
#       as the session meant, and is no longer watched.
#   on_exit COMMAND [ARG...]
#       runs COMMAND when the session ends, after what it ran in the
#       background has stopped (servers of its own that are no jobs: a
#       Redis cluster's).
# On any exit (its end, a failed step, Ctrl-C, a SIGTERM or a hang-up) the
# session stops what it still runs in the background and waits for it.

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

wait_for() {
  local deadline=$((SECONDS + ${WAIT_SECONDS:-60})) entry pid log status
  until "$@" 2>/dev/null; do
    for entry in "${SESSION_SERVED[@]}"; do
      pid=${entry%% *}
      log=${entry#* }
      # A process of the session's own that has ended is no longer among
      # its running jobs; wait gives its exit status.
      case " $(jobs -rp | tr '\n' ' ') " in
        *" $pid "*) continue ;;
      esac
      builtin wait "$pid" 2>/dev/null
      status=$?
      echo "wait_for: process $pid ended (exit status $status) before this came true: $*" >&2
      echo "its log $log shows:" >&2
      session_errors "$log" >&2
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

# wait, and what it waited for is no longer watched.
wait() {
  builtin wait "$@"
  local status=$? entry kept=()
  if [ $# -gt 0 ]; then
    for entry in "${SESSION_SERVED[@]}"; do
      case " $* " in
        *" ${entry%% *} "*) ;;
        *) kept+=("$entry") ;;
      esac
    done
  fi
  SESSION_SERVED=("${kept[@]}")
  return $status
}

session_stop() {
  local left command
  left=$(jobs -p)
  if [ -n "$left" ]; then
    kill $left 2>/dev/null
    builtin wait $left 2>/dev/null
  fi
  for command in "${SESSION_ON_EXIT[@]}"; do
    eval "$command"
  done
}

trap session_stop EXIT
trap 'exit 130' INT
trap 'exit 143' TERM
trap 'exit 129' HUP
