// ChronoPlugin: the time-format ROZ plug-in (libChronoPlugin.so, imported as
// "ChronoPlugin"). It converts between times (float seconds since the epoch,
// UTC) and text written in ICU's date patterns, in a named zone or in the
// process's default zone; compiles patterns into chunks that parse on their
// own and persist in the table "CompiledPatterns"; and answers two clocks.
//
// ICU formatters cannot be shared between threads, so every engine thread
// keeps its own ChronoCache (one formatter for formatting, one for parsing)
// that it builds again only when a pattern or zone changes, after a failure
// or every 10001 calls; a repeated parse answers its remembered result. The
// engine reports a thread's end on that thread, which frees its cache; the
// plug-in frees those of threads that never report.
//
// The default zone is the environment's TZ, else VQ_INT_TZ, read once at
// construction; neither set means the process's default zone.
//
// Errors: methods throw std::runtime_error with the texts ROZ sees (the call
// entry turns them into the calling program's plug-in exception). A failed
// parse is NaN, not an error.
//
// Thread safety: methods run on any number of engine threads at once (each
// touches its own cache; the warned-zone set and the cache list are under
// tzWarnMutex). A compiled pattern must be used by one thread at a time.
// Construction and destruction run without concurrent calls.
#ifndef VQPLUGINS_EPL_CHRONO_CHRONOPLUGIN_H
#define VQPLUGINS_EPL_CHRONO_CHRONOPLUGIN_H

#include <unicode/uversion.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <set>
#include <string>

#include "eplplugin/epl_plugin.h"
#include "threads/Mutex.h"
#include "threads/ThreadLocal.h"

U_NAMESPACE_BEGIN
class SimpleDateFormat;
U_NAMESPACE_END

namespace com::veloq::chrono {

namespace epl = com::veloq::epl10_11_1;
using epl::custom_t;
using epl::data_t;

class ChronoPlugin : public epl::EPLPlugin<ChronoPlugin> {
 public:
  // Arguments of up to this many bytes can be remembered.
  static constexpr size_t kMaxArgument = 4096;
  // A formatter serves this many calls before it is built again.
  static constexpr uint64_t kRebuildAfter = 10000;

  // One remembered string argument, compared byte for byte with the next;
  // remembering copies into the fixed buffer, with no allocation.
  struct StringArgCache {
    // True when arg differs from the remembered argument, which it now is;
    // false when equal. An argument longer than kMaxArgument forgets the
    // remembered one and throws "Argument too long in chrono plugin: <arg>".
    bool cacheValue(const char* arg);

    bool valid = false;
    char value[kMaxArgument + 1] = {};
  };

  using Formatter = std::unique_ptr<icu::SimpleDateFormat>;

  // A thread's formatting and parsing sections.
  struct ChronoCache {
    ChronoCache();
    ~ChronoCache();

    Formatter formatter;
    StringArgCache formatPattern;
    StringArgCache formatTimeZone;  // not valid: the formatter has the default calendar
    uint64_t formatCount = 0;
    Formatter parser;
    StringArgCache parseText;
    StringArgCache parsePattern;
    StringArgCache parseTimeZone;
    double lastParseResult = 0.0;
    uint64_t parseCount = 0;
  };

  // A compiled pattern: its own formatter, already in its zone, and the
  // last parse remembered. The chunk's life is reported to the engine; in a
  // persistent engine it is one row of "CompiledPatterns" (pattern, zone).
  class Pattern : public epl::PersistentChunk<Pattern> {
   public:
    // A new pattern with a fresh id; formatter may be null (ICU refused).
    Pattern(const epl::PersistentZavuvivivuInterface& host, Formatter formatter, const char* pattern,
            const char* timezone);
    // A pattern recovered under its stored id.
    Pattern(const epl::PersistentZavuvivivuInterface& host, uint64_t id, Formatter formatter, const char* pattern,
            const char* timezone);
    // A copy: a fresh id and a formatter of its own; nothing remembered.
    Pattern(const Pattern& other);
    ~Pattern() override;
    Pattern& operator=(const Pattern&) = delete;

    // The text's time, or NaN when it does not parse or there is no
    // formatter; the same pattern, text and zone answer the remembered
    // result without parsing.
    double parse(const char* text);

    const std::string pattern;
    const std::string timezone;  // empty: the default zone

    // Makes the pattern of one recovered table row ("pattern", "timezone")
    // under the row's id; the zone was checked when the pattern was first
    // compiled. Called once per row by the table's visitAllRows.
    class Recoverer {
     public:
      explicit Recoverer(const epl::PersistentZavuvivivuInterface& host) : host_(host) {}
      bool operator()(uint64_t id, const epl::list_t& row) const;

     private:
      const epl::PersistentZavuvivivuInterface& host_;
    };

   private:
    void forget();

    Formatter formatter_;
    StringArgCache textCache_;
    StringArgCache patternCache_;
    StringArgCache timezoneCache_;
    double lastResult_ = 0.0;
    uint64_t useCount_ = 0;
  };

  // Writes the changed compiled patterns' rows and removes the deleted ones.
  class Callbacks : public epl::PersistentCallbacks<Callbacks, Pattern> {
   public:
    explicit Callbacks(ChronoPlugin* plugin) : plugin_(plugin) {}
    uint64_t getChunkObjectID(const custom_t<Pattern>& chunk) const override;
    void persistState(Pattern** changedFirst, Pattern** changedLast, uint64_t* deletedFirst,
                      uint64_t* deletedLast) override;

   private:
    ChronoPlugin* plugin_;
  };

  // Frees the ending thread's cache.
  class ThreadEnded : public epl::ThreadEndedHandler {
   public:
    explicit ThreadEnded(ChronoPlugin* plugin) : plugin_(plugin) {}
    void threadEnded() override;

   private:
    ChronoPlugin* plugin_;
  };

  // Registers the thread-ended handler and, in a persistent engine, the
  // persistence callbacks, then recovers the compiled patterns. Throws when
  // the engine is another version or refuses a registration or recovery.
  ChronoPlugin();
  ~ChronoPlugin();
  ChronoPlugin(const ChronoPlugin&) = delete;
  ChronoPlugin& operator=(const ChronoPlugin&) = delete;

  // --- the ROZ methods ---
  data_t format(double time, const char* pattern);
  data_t formatUTC(double time, const char* pattern);
  data_t formatWithTimeZone(double time, const char* pattern, const char* zone);
  // The engine's latest clock tick after setDebug(true), else the wall clock.
  double getTime();
  void setDebug(bool debug);
  double parse(const char* pattern, const char* text);
  double parseUTC(const char* pattern, const char* text);
  double parseWithTimeZone(const char* pattern, const char* text, const char* zone);
  custom_t<Pattern> compilePattern(const char* pattern);
  custom_t<Pattern> compilePatternUTC(const char* pattern);
  custom_t<Pattern> compilePatternWithTimeZone(const char* pattern, const char* zone);
  // NaN for a chunk without a compiled pattern.
  double parseTimeFromPattern(const custom_t<Pattern>& chunk, const char* text);
  // The wall clock, whatever setDebug said.
  double getMicroTime();

  static void initialize(epl::MethodData<ChronoPlugin>& methods);

  // Throws "Invalid timezone: <zone> in chrono plugin" unless ICU knows the
  // zone under exactly that name; an empty name passes. A name that is
  // neither "UTC..." nor "Continent/City" is warned of once.
  void validateTimeZone(const char* zone);
  // A formatter for pattern in zone (empty: the default zone), or null when
  // ICU refuses either. The zone is not checked.
  static Formatter createFormatter(const char* pattern, const char* zone);
  // The calling thread's cache, made on its first call.
  ChronoCache& getCache();

 private:
  friend class Pattern;
  friend class Callbacks;

  const char* defaultZone() const { return envTimeZone_ ? envTimeZone_->c_str() : ""; }
  void recoverState();
  void freeCache(ChronoCache* cache);

  std::optional<std::string> envTimeZone_;
  std::atomic<bool> debug_{false};
  ThreadLocal<ChronoCache> threadCaches_;
  Mutex tzWarnMutex_{"tzWarn"};
  std::set<std::string> warnedTimeZones_;
  std::set<ChronoCache*> allCaches_;
  std::optional<epl::PersistentZavuvivivuInterface::PersistentTable> patternTable_;
};

}  // namespace com::veloq::chrono

// The holder's copy hook is called from C: a refused copy must not throw
// through it. It logs the failure and answers no object.
template <>
void* com::tarnwell::connectivity10_11_1::custom_t<com::veloq::chrono::ChronoPlugin::Pattern>::copier(void* object);

#endif
