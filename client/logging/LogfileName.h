// LogfileName: the name of a log target as configured, a template that is
// expanded every time a logging service opens its file, so that one
// configured name gives a new file after every log rotation.
//
// A template may hold the placeholders ${ID} (the rotation counter, at least
// three digits: 001 for the first file), ${PID} (the process id),
// ${START_TIME} (the local time the library was loaded) and ${ROTATION_TIME}
// (the local time of the last rotation, the start time until the first);
// times look like 2021-06-01_14.03.07. Only the first occurrence of each
// placeholder is replaced. The names "stderr" and "stdout" stand for the
// standard streams; an empty template is "stderr".
//
// The rotation state is process-wide: rotateNames() advances it for every
// template at once, and the logging services then reopen their files.
//
// Thread safety: a LogfileName is a value; distinct objects may be used from
// any threads. The static members may be called from any thread; a rotation
// is seen whole by concreteName().
#ifndef VQCLIENT_LOGGING_LOGFILENAME_H
#define VQCLIENT_LOGGING_LOGFILENAME_H

#include <string>

namespace com::veloq::logging {

class LogfileName {
 public:
  // The standard error stream.
  LogfileName();
  // An empty text is the standard error stream and is never expanded; any
  // other text is a template. The flag is accepted for the callers' sake and
  // not consulted.
  LogfileName(const std::string& text, bool flag);

  LogfileName(const LogfileName&) = default;
  LogfileName& operator=(const LogfileName&) = default;

  // The template as given ("stderr" for an empty one).
  const std::string& text() const { return m_text; }

  // The file name to open now: the template with its placeholders expanded.
  std::string concreteName() const;

  // Starts a new rotation: the counter moves on by one and the rotation time
  // becomes the current time.
  static void rotateNames();

  // The current local time in the form used for the time placeholders, or
  // "XX-XX-XX_NN.NN.NN" (after a message on standard error) when it cannot
  // be formatted.
  static std::string now();

 private:
  std::string m_text;
  bool m_substitute;
};

}  // namespace com::veloq::logging

#endif
