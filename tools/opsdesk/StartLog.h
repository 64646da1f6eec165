// StartLog: what opsdesk --log reads in the log of a server that ended
// before it answered: the lines that say why its last start failed, rather
// than the log's last line, which is often a status or usage line.
//
// What it knows of a server's log:
// - a log line reads "<date> <time>.<ms> <LEVEL> [<thread>] - <text>", the
//   level padded to five ("#####" for FORCE); lines that begin with a tab
//   are the copy of the start-up lines that a rotated file begins with;
// - a log file may hold several starts, each beginning with the start
//   banner, a FORCE line "<name>, version <v> (...), started.", soon
//   followed by the FORCE line "Running with process Id <pid>.";
// - a few CRIT lines announce rather than fail ("ZIvo framework ready"):
//   they are logged at CRIT only so that every level shows them;
// - a command line the server refused is no log line: its reason, an empty
//   line and the usage text headed "Veloq <name> v..." go to the error
//   stream, which a session's log file often holds too.
//
// Thread safety: pure functions.
#ifndef VQTOOLS_OPSDESK_STARTLOG_H
#define VQTOOLS_OPSDESK_STARTLOG_H

#include <cstddef>
#include <string>
#include <vector>

namespace com::veloq::tools::opsdesk {

struct StartFailure {
  // The ERROR, FATAL and CRIT lines of the last start (or the reason of a
  // refused command line), at most kMostLines of them: the first ones,
  // which name the cause, and the last, which names what failed, with a
  // line "... <n> more" between. When there is none: the log's last line.
  std::vector<std::string> lines;
  // Whether lines are errors; false for the last line.
  bool errors = false;
  // When the log holds no start of the process asked about and its last
  // start names another process: that process (lines is then empty, as
  // that start's errors are not the asked process's).
  unsigned long otherProcess = 0;
  // Whether the log holds no start of any process nor a refused command
  // line (a text file that is no server's log, say); lines is then its
  // last line, which may still be why a process ended before its first
  // log line (a library the loader could not find).
  bool noStart = false;
};

constexpr size_t kMostLines = 5;

// What the log text tells of why the last start of process pid ended (of
// whichever process started last when pid is 0); no lines for a log
// without a line.
StartFailure lastStartFailure(const std::string& logText, unsigned long pid = 0);

}  // namespace com::veloq::tools::opsdesk

#endif
