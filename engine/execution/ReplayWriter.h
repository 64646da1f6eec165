// ReplayWriter: writes the replay (input) log, the record of everything
// that entered the engine in the order it entered: the environment at
// start-up, the persistence database it started from, configuration files,
// injections and deletions, queued and enqueued events, clock ticks, the
// random seed, the recovery time and the senders' connections.
//
// Every record is "TAG LLLLLLLL text" with an optional second part
// " LLLLLLLL text2" and a closing newline, the lengths as 8 lowercase hex
// digits; binary payloads are written as hexadecimal, two digits a byte.
// A record whose length does not fit the 8-digit field is left out with an
// ERROR line rather than written corrupt.
//
// The log is created with permissions 0600, and the header's environment
// masks the value of every variable whose name looks secret ("NAME=****"):
// the file holds the engine's whole input and must not leak credentials.
//
//   ReplayWriter writer(LogfileName("input-${PID}.log", false), false, nullptr, "linux", "zavuvivivu", argv, false);
//   writer.writeEvent(7, "prices", "Tick(\"A\",1)");
//
// After a failed write the writer stays without a file until rotateFile
// opens the next one.
//
// Thread safety: every record is written while the writer's mutex is held,
// so records never interleave and the records of one writeEvents call are
// written together, with one write.
#ifndef VQENGINE_EXECUTION_REPLAYWRITER_H
#define VQENGINE_EXECUTION_REPLAYWRITER_H

#include <cstdint>
#include <string>

#include "logging/LogIfTooLongConfig.h"
#include "logging/LogfileName.h"
#include "message/ComponentIDTuple.h"
#include "threads/Mutex.h"

namespace com::veloq::zavuvivivu {

class ReplayWriter {
 public:
  // Opens the first file and writes "VERS", "HEAD" and, when persistence is
  // on and includeDatabase is set, the database records. args is a
  // null-terminated array. Throws ZavuvivivuException when the directory or
  // the file cannot be made.
  ReplayWriter(logging::LogfileName name, bool includeDatabase, const char* databaseFileName,
               const char* buildPlatform, const char* componentName, char** args, bool javaEnabled);
  ~ReplayWriter();
  ReplayWriter(const ReplayWriter&) = delete;
  ReplayWriter& operator=(const ReplayWriter&) = delete;

  // Moves on to a new file from the name template; the old one ends with an
  // "NLOG" record naming it. On failure the old file stays open.
  void rotateFile();

  void writeLogHeader(const char* componentName, const char* buildPlatform, char** args, bool javaEnabled);
  // The database and its journal, when persistence is on and the writer was
  // asked to include them.
  void writeDatabase();
  void writeRecoveryTime(double time);
  void writeRandomSeed(unsigned seed);
  void writeProperties(const char* text, const char* fileName);
  void writeYAML(const char* text, const char* fileName);
  // Injected ROZ text; fileName may be null.
  void writeVuzezezOvuver(const char* text, const char* fileName);
  void writeZIvo(const unsigned char* data, unsigned length);
  // A package; fileName may be null.
  void writeVIZ(const unsigned char* data, unsigned length, const char* fileName);
  // starting: the deletion begins ("S" tags) rather than succeeded.
  void writeDelete(const char* name, bool starting);
  void writeForceDelete(const char* name, bool starting);
  void writeKill(const char* name, bool starting);
  void writeDeleteAll(bool starting);
  void writeEnqueuedEvent(const char* text);
  // One "EVNT" per text of [first, end), all in one write.
  void writeEvents(unsigned long id, const char* channel, const char* const* first, const char* const* end);
  void writeEvent(unsigned long id, const char* channel, const char* text);
  // "TIME" for a step of the clock, "STIM" for a tick that sets the time.
  void writeTimetick(unsigned long id, double time, bool incremental);
  void writeConnection(message::ComponentIDTuple ids, const char* address);
  void writeDisconnection(message::ComponentIDTuple ids, const char* address);

  // The name of the open file; empty before the first.
  std::string currentFileName();
  // Whether a file is open (false after a failed write).
  bool isOpen();

  // Writes the timing of slow writes ("Writing input log", VQ_LOGIFTOOLONG_INPUTLOG).
  static logging::LogIfTooLongConfig litlCfgLogWriter;

 private:
  // A text record; second may be null.
  void writeStringMessage(const char* tag, const char* text, const char* second);
  // The same, formatted outside the mutex.
  void writeStringMessage_r(const char* tag, const std::string& text);
  // One call of a binary record that may span several calls (see the .cpp).
  void writeBinaryMessage(const char* tag, const unsigned char* data, unsigned length, bool more, bool continuation,
                          uint64_t totalLength, const char* fileName);
  bool writeDatabaseFile(const char* fileName);
  // Writes all of bytes to the open file; caller holds mutex_.
  void doWrite(const char* bytes, size_t length);
  void openFile();

  int fd_ = -1;
  // The record buffer of the records built under the mutex, reused.
  std::string buffer_;
  logging::LogfileName name_;
  std::string currentName_;
  Mutex mutex_;
  bool includeDatabase_;
  const char* databaseFileName_;
};

}  // namespace com::veloq::zavuvivivu

#endif
