// testsupport::ReplayLogFile: a replay log written into a fresh temporary
// folder, installed as the engine's replay log while it lives (unless told
// otherwise), and read back record by record.
//
//   testsupport::ReplayLogFile log;
//   ... input that the engine records ...
//   auto records = log.records();   // after "VERS" and "HEAD"
//   EXPECT_EQ(records[0].tag, "EVNT");
//
// Thread safety: make, read and destroy it on the test's main thread; the
// writer itself may be used from any thread.
#ifndef VQENGINE_TESTSUPPORT_REPLAYLOGFILE_H
#define VQENGINE_TESTSUPPORT_REPLAYLOGFILE_H

#include <memory>
#include <string>
#include <vector>

#include "execution/ReplayWriter.h"

namespace com::veloq::zavuvivivu::testsupport {

class ReplayLogFile {
 public:
  struct Record {
    std::string tag;
    std::string text;
    // The second text, when the record has one.
    bool hasSecond = false;
    std::string second;
  };

  // install: the writer becomes ZavuvivivuImplementation::replayWriter.
  // fileName: the name template inside the temporary folder.
  explicit ReplayLogFile(bool install = true, const std::string& fileName = "input.log");
  ~ReplayLogFile();
  ReplayLogFile(const ReplayLogFile&) = delete;
  ReplayLogFile& operator=(const ReplayLogFile&) = delete;

  ReplayWriter& writer() { return *writer_; }
  const std::string& folder() const { return folder_; }
  // The bytes of file (default: the writer's open file).
  std::string contents(const std::string& file = "");
  // The records of file, with or without the leading "VERS" and "HEAD".
  // A malformed record ends the list with a record tagged "!BAD".
  std::vector<Record> records(bool withHeader = false, const std::string& file = "");
  // records() less the running clock's "TIME" and "STIM" records, which
  // come whenever it ticks.
  std::vector<Record> recordsBesideClock();
  // Only the "EVNT" records' texts.
  std::vector<std::string> events();

  // Parses log text into records.
  static std::vector<Record> parse(const std::string& text);

 private:
  std::string folder_;
  std::unique_ptr<ReplayWriter> writer_;
  bool installed_;
};

}  // namespace com::veloq::zavuvivivu::testsupport

#endif
