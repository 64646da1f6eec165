// LogRecorder: keeps a copy of the lines a logging service writes while the
// server starts, so that every log file opened by a later log rotation begins
// with them. The copy is framed as
//
//   (empty line)
//   \t--- Copy of original startup log ---
//   \t<each recorded line>
//   \t--- End of original startup log ---
//   (empty line)
//
// Thread safety: the recorder has no lock of its own. appendMsgToRecording and
// writeRecordingToLog are called by its service with the service's lock held;
// stopRecordingLog may be called from any thread.
#ifndef VQCLIENT_LOGGING_LOGRECORDER_H
#define VQCLIENT_LOGGING_LOGRECORDER_H

#include <atomic>
#include <string>
#include <vector>

namespace com::veloq::logging {

class LoggingService;

class LogRecorder {
 public:
  // Records for service, which owns the recorder.
  explicit LogRecorder(LoggingService* service);

  LogRecorder(const LogRecorder&) = delete;
  LogRecorder& operator=(const LogRecorder&) = delete;

  // Keeps a copy of line (a whole line with its newline) while recording and
  // when level is enabled on the service.
  void appendMsgToRecording(int level, const char* line);
  // Ends the recording for good; what was recorded is kept. Called once the
  // server has started.
  void stopRecordingLog();
  // Writes the framed copy to the service's current descriptor, one write(2)
  // per line; failures are ignored (the service reports its own).
  void writeRecordingToLog();

 private:
  std::atomic<bool> recording_{true};
  LoggingService* service_;
  std::vector<std::string> lines_;
};

}  // namespace com::veloq::logging

#endif
