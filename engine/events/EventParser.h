// EventParser: turns one line of event text into an event ready to queue,
// or carries out a clock line.
//
// An event line is the full name of an event type, optional white space,
// "(", the field values in declaration order separated by ",", and ")":
//
//   com.acme.Tick("ABC", 10.5, 3, true, com.acme.Venue("X"))
//
// White space may stand around every value, but not before the type name
// (blanks there become part of the name). Text after the closing ")" is not
// part of the event: the event is taken, and a caller that asks is shown
// where that text begins (a second event on the line, say) unless it is
// only white space (a line end). Each field type reads its own value
// (ZavuvivivuType::parse with a StringParseArgs); nested values deeper than
// ZavuvivivuType::StringParseArgs::kMaxNesting fail.
//
// A line that begins with "&" is a clock line; its tag (the text before "("
// without trailing blanks) selects the first known tag it equals or is a
// prefix of:
//   "&TIME(t)"      the external clock moves to t
//   "&SETTIME(t)"   every context queue is drained first, then t is set
//   "&FLUSHING(n)"  n is stored in *flushCount (only when flushCount is given)
// t is a float number of seconds since the epoch or a quoted ISO-8601 time
// ("2020-01-01T00:00:00.000Z", "...000+01:00", or without zone for UTC;
// a quoted time with a run of more than nine digits is refused).
//
// Every failure is an EventParserException whose what() is the message and
// whose getType() holds the detail (the type name or tag, empty when the
// line named none); the one exception is a "&FLUSHING" argument that is no
// integer, which passes on the integer reader's ZavuvivivuException. A line
// that fails creates nothing (a partly read event is deleted).
//
// Locking: parse takes the read side of the name store through the caller's
// locker unless it holds it already, and leaves it held, so a caller parsing
// a batch of lines locks once, and finds the type of a run of lines of one
// type once (the locker's lookupHeld). "&SETTIME" gives the locker's read locks up
// while it waits for the contexts (a deletion queued on a context needs the
// write side) and takes them again before it returns.
//
// Thread safety: parse may run on any thread that is not a context thread,
// concurrently with other parses. init() runs once at engine start, before
// any clock line arrives; the three time formatters it makes are used under
// one mutex. latestParsedTime and ClockTick::now are atomic.
#ifndef VQENGINE_EVENTS_EVENTPARSER_H
#define VQENGINE_EVENTS_EVENTPARSER_H

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string>

#include "types/NameStore.h"
#include "types/ZavuvivivuType.h"

namespace com::veloq::zavuvivivu {

class Executor;
class ThreadLocalCache;

class EventParser {
 public:
  EventParser() = delete;

  // Receivers that want an ExternalEvent set this bit in their executor
  // kinds.
  static constexpr unsigned long kExternalEventExecutor = 0x10;
  // Type names up to this length are copied on the stack.
  static constexpr size_t kStackNameLength = 98;

  // Creates the three time formatters, replacing earlier ones. Throws
  // std::runtime_error("Cannot create time formatter to parse external
  // clock ticks") when ICU cannot make them.
  static void init();

  // Parses one NUL-terminated line. flags: the receivers' executor kinds
  // (only kExternalEventExecutor matters); external and enqueued select the
  // event's transport mode (neither 0 "routed", enqueued 3 "enqueued-to",
  // both 2 "enqueued", external 4 "external"). Returns an ExternalEvent with
  // kExternalEventExecutor, else the event itself; null for clock lines and,
  // when allowClockTags is false, for every "&" line that has a "(".
  // isEvent (when given) is set for event and "&TIME" lines and cleared for
  // "&FLUSHING"; cache (when given) goes into the construction arguments.
  // ignored (when given) is set, for an event line, to the first byte after
  // the event that is not white space, or null when there is none.
  static Executor* parse(unsigned long flags, const char* channel, const char* text, NameStoreReadLock& lock,
                         bool allowClockTags, bool external, bool enqueued, unsigned long* flushCount, bool* isEvent,
                         ThreadLocalCache* cache, const char** ignored = nullptr);

  // The length of the name or tag before the first "(" less trailing white
  // space, and the index just past "("; false when the text has no "(".
  static bool typeTagLength(const char*& text, size_t& nameLength, size_t& afterParenthesis);

  // Parses an event line whose type name is its first nameLength bytes;
  // ignored as for parse.
  static Executor* handleEvent(unsigned long flags, const char* channel, const char*& text, size_t nameLength,
                               bool external, bool enqueued, ThreadLocalCache* cache,
                               NameStoreReadLock& lock, const char** ignored = nullptr);

  // Carries out "&TIME" (setTime false) or "&SETTIME" (true), the time
  // starting at text + afterParenthesis.
  static void handleTime(const char*& text, size_t afterParenthesis, bool setTime, NameStoreReadLock& lock);

  // Reads the time argument of a clock line and its closing ")".
  static void parseTime(const char*& text, size_t afterParenthesis, double& time, const char* tag,
                        NameStoreReadLock& lock);

  // Readers of one field followed by its delimiter ("," or, when last,
  // ")"), for callers that read an event field by field; the cursor ends
  // past the delimiter.
  static uint64_t parseUint64(const char*& cursor, ZavuvivivuType::StringParseArgs& args, const char* detail,
                              bool last);
  static bool parseBoolean(const char*& cursor, ZavuvivivuType::StringParseArgs& args, const char* detail, bool last);
  static void checkDelimeter(char c, const char* detail, bool last);

  // The time of the last clock line (0.0 at start).
  static std::atomic<double> latestParsedTime;
};

}  // namespace com::veloq::zavuvivivu

#endif
