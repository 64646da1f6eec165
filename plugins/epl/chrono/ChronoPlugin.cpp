// The plug-in object: construction, the thin ROZ members, the method table
// and the exported entry points.
#include "ChronoPlugin.h"

#include <sys/time.h>

#include <cstdlib>

#include "connectivity/vq_version.h"
#include "vqcommon/vq_timestampset.h"

namespace com::veloq::chrono {

// Sets the plug-in up against its host and forwards the short ROZ methods to their WithTimeZone
// forms, passing either "UTC" or the default zone read from the environment. Construction checks
// the engine's version before it registers anything, and recovers stored patterns only in a
// persistent engine. The method table then binds each ROZ name to a member, and some members are
// bound under two names.
ChronoPlugin::ChronoPlugin() : EPLPlugin("ChronoPlugin") {
  logger.log<TRW_LOG_INFO>("ChronoPlugin version %s loaded", VQ_ZAVUVIVIVU_FULL_VERSION);
  zavuvivivu.checkZavuvivivuVersion(VQ_ZAVUVIVIVU_FULL_VERSION);
  if (zavuvivivu.isPersistentZavuvivivu()) {
    zavuvivivu.registerPersistentCallbacks(new Callbacks(this));
    recoverState();
  }
  zavuvivivu.registerThreadEndedHandler(new ThreadEnded(this));
  // A TZ that is set but empty still wins over VQ_INT_TZ; the empty name then selects the
  // process's default zone. The name is not checked here, so a bad one shows up in the calls that
  // use it.
  if (const char* zone = std::getenv("TZ")) {
    envTimeZone_ = zone;
  } else if (const char* zone = std::getenv("VQ_INT_TZ")) {
    envTimeZone_ = zone;
  }
}

// Calls have ended; threads that never reported their end leave caches.
ChronoPlugin::~ChronoPlugin() {
  logger.log<TRW_LOG_INFO>("ChronoPlugin unloaded");
  for (ChronoCache* cache : allCaches_) delete cache;
}

data_t ChronoPlugin::format(double time, const char* pattern) {
  return formatWithTimeZone(time, pattern, defaultZone());
}

data_t ChronoPlugin::formatUTC(double time, const char* pattern) { return formatWithTimeZone(time, pattern, "UTC"); }

double ChronoPlugin::getTime() {
  // Relaxed order suffices because the flag publishes no other data.
  if (debug_.load(std::memory_order_relaxed)) return zavuvivivu.getServices()->getLatestTimeTick();
  timeval now{};
  gettimeofday(&now, nullptr);
  // Seconds and microseconds are joined as doubles: 1 s and 500000 us give 1.5.
  return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_usec) / 1000000.0;
}

void ChronoPlugin::setDebug(bool debug) { debug_.store(debug, std::memory_order_relaxed); }

double ChronoPlugin::parse(const char* pattern, const char* text) {
  return parseWithTimeZone(pattern, text, defaultZone());
}

double ChronoPlugin::parseUTC(const char* pattern, const char* text) {
  return parseWithTimeZone(pattern, text, "UTC");
}

// The chunk stores the zone's name as it is now, so a recovered pattern keeps that zone even if
// the environment has changed since. Only an empty name follows the default zone of the process
// that recovers it.
custom_t<ChronoPlugin::Pattern> ChronoPlugin::compilePattern(const char* pattern) {
  return compilePatternWithTimeZone(pattern, defaultZone());
}

custom_t<ChronoPlugin::Pattern> ChronoPlugin::compilePatternUTC(const char* pattern) {
  return compilePatternWithTimeZone(pattern, "UTC");
}

double ChronoPlugin::getMicroTime() { return VQ_TimestampSet_getRelativeTime(); }

void ChronoPlugin::initialize(epl::MethodData<ChronoPlugin>& methods) {
  // The two members answering a string value need their texts spelled out.
  methods.add<&ChronoPlugin::format>("format", "action<float,string> returns string");
  // The C++ return type data_t does not say which ROZ type it carries, so the signature is given
  // by hand. The entries without a text get theirs from the member's types, such as double as
  // float and custom_t as chunk.
  methods.add<&ChronoPlugin::formatUTC>("formatUTC", "action<float,string> returns string");
  methods.add<&ChronoPlugin::formatWithTimeZone>("formatWithTimeZone", "action<float,string,string> returns string");
  methods.add<&ChronoPlugin::getTime>("getTime");
  methods.add<&ChronoPlugin::setDebug>("setDebug");
  methods.add<&ChronoPlugin::parse>("parse");
  methods.add<&ChronoPlugin::parseUTC>("parseUTC");
  methods.add<&ChronoPlugin::parseWithTimeZone>("parseWithTimeZone");
  // The same member under a second name yields the same wrapper, which the tests compare by
  // pointer.
  methods.add<&ChronoPlugin::parse>("parseTime");
  methods.add<&ChronoPlugin::parseUTC>("parseTimeUTC");
  methods.add<&ChronoPlugin::parseWithTimeZone>("parseTimeWithTimeZone");
  methods.add<&ChronoPlugin::compilePattern>("compilePattern");
  methods.add<&ChronoPlugin::compilePatternUTC>("compilePatternUTC");
  methods.add<&ChronoPlugin::compilePatternWithTimeZone>("compilePatternWithTimeZone");
  methods.add<&ChronoPlugin::parseTimeFromPattern>("parseTimeFromPattern");
  methods.add<&ChronoPlugin::getMicroTime>("getMicroTime");
}

}  // namespace com::veloq::chrono

using com::veloq::chrono::ChronoPlugin;
VQ_DECLARE_EPL_PLUGIN(ChronoPlugin)
