// LogCoalescer: keeps repeated event-parse failures from flooding the log.
// The first failure of each event type since the last summary is written in
// full; later ones of that type are only counted, and reset() writes one
// summary line per type and starts counting afresh. Failures without a
// type name (a text that is no event at all, an exception of another kind)
// are counted together, written in full once per summary as well. Events taken from a line that went on
// past them (a second event in one message or on one line) are reported
// the same way, counted apart from the failures. Setting
// VQ_DISABLE_LOG_COALESCER (any value) when the coalescer is made writes
// every report in full. reset() also writes the summaries of the lines that
// plug-ins coalesce (logging::CoalescedLine), so that all of them come at
// the same times.
//
// The source (the name a peer announces for itself), the error and the
// event text are outside input: control bytes in them become "_" so that
// they cannot forge log lines.
//
//   try { parse(text); } catch (...) { coalescer.logCaughtException(text, source); }
//   ...
//   coalescer.reset();   // "4 events of type "T" could not be parsed"
//
//   if (ignored) coalescer.ignoredText(text, ignored, source, "T");
//   coalescer.reset();   // "2 events of type "T" were followed by text that was ignored"
//
// Thread safety: every operation may be called from any thread. Counting
// shares the read side of the lock; adding a type and reset take the write
// side, so a summary never overlaps an increment, and the one full line of
// a type is written while the read side is held.
#ifndef VQENGINE_CORE_LOGCOALESCER_H
#define VQENGINE_CORE_LOGCOALESCER_H

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>

#include "logging/MultiReaderSingleWriter.h"

namespace com::veloq::zavuvivivu {

class LogCoalescer {
 public:
  LogCoalescer();
  LogCoalescer(const LogCoalescer&) = delete;
  LogCoalescer& operator=(const LogCoalescer&) = delete;

  // Writes one failure line at WARN now: text (may be null) from source
  // failed with error. Nothing before the engine has a logger.
  static void log(const char* text, const char* error, const char* source);
  // Counts the failure under typeName and writes it only when it is the
  // first of that type since the last summary (every time when the
  // coalescer is disabled); an empty typeName counts it with the failures
  // of no known type.
  void coalesceOrLog(const char* text, const char* error, const char* source, const std::string& typeName);
  // Inside a catch block: reports the exception being handled, by its type
  // name when it is one of the engine's own, else as of no known type.
  void logCaughtException(const char* text, const char* source);
  // Counts under typeName an event of type typeName read from the start of
  // text (from source) that the text goes on past: ignored points at the
  // first byte after the event that is not white space. Written, with the
  // event and (the first kIgnoredShown bytes of) what was ignored, only when
  // it is the first of its type since the last summary.
  void ignoredText(const char* text, const char* ignored, const char* source, const std::string& typeName);
  // Writes the summaries (the plug-ins' coalesced lines' too) and forgets
  // every type.
  void reset();

  bool isDisabled() const { return disabled_; }

  static constexpr size_t kIgnoredShown = 200;

 private:
  enum Kind { kUnparsed, kIgnoredText, kUntyped, kKinds };
  // Counts a report of kind under typeName and calls write when it is the
  // first since the last summary (always when the coalescer is disabled).
  template <class Write>
  void countOrWrite(Kind kind, const std::string& typeName, const Write& write);

  MultiReaderSingleWriter lock_;
  std::unordered_map<std::string, std::unique_ptr<std::atomic<uint32_t>>> counts_[kKinds];
  bool disabled_;
};

}  // namespace com::veloq::zavuvivivu

#endif
