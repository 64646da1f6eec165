// DiagnosticsDirectory: where management requests may write the files they
// name (dumps, allocator statistics, heap profiles, log files). A request
// names a file; the name is resolved inside one directory,
// VQ_DIAGNOSTICS_DIR, or, when that is unset, the working directory the
// process had when the engine library loaded. Names with a ".." component
// and names leading outside the directory (absolute paths elsewhere, links
// to directories elsewhere) are refused, so a request can never overwrite a
// file the engine could otherwise write. Files are opened without following
// a link at the last component and created with mode 0600.
//
// The engine's own configuration step names its log files freely: while an
// Unrestricted object lives on a thread, names on that thread are taken as
// given and opened as ordinary data files.
//
// Thread safety: every operation may be called from any thread.
#ifndef VQENGINE_CORE_DIAGNOSTICSDIRECTORY_H
#define VQENGINE_CORE_DIAGNOSTICSDIRECTORY_H

#include <optional>
#include <string>

namespace com::veloq::zavuvivivu {

class DiagnosticsDirectory {
 public:
  DiagnosticsDirectory() = delete;

  // The directory's absolute path, links resolved.
  static std::string path();

  // The path of name inside the directory (relative names are taken from
  // it), or empty when the name is refused or its folder does not exist.
  static std::optional<std::string> resolve(const std::string& name);

  // Opens name for writing (flags adds O_TRUNC or O_APPEND), creating it with
  // mode 0600, never through a link at its last component. -1 when the name
  // is refused or the file cannot be opened.
  static int open(const std::string& name, int flags);

  // The answer of a request whose file cannot be opened or is refused:
  // "Unable to open file ", the name in double quotes, ": " and why
  // (refusalReason with errno as it was when called).
  static std::string openFailure(const std::string& name);
  // Why name is refused (no file named, a ".." part, a missing folder, a
  // place outside the directory, a link at the file) or, for a name it
  // takes, the system's text of error.
  static std::string refusalReason(const std::string& name, int error);

  // Marks the calling thread's requests as the engine's own for its
  // lifetime (nested objects are allowed).
  class Unrestricted {
   public:
    Unrestricted();
    ~Unrestricted();
    Unrestricted(const Unrestricted&) = delete;
    Unrestricted& operator=(const Unrestricted&) = delete;
  };
  static bool isUnrestricted();
};

}  // namespace com::veloq::zavuvivivu

#endif
