// TimePattern: date texts of engine times for ROZ (float's vq_toDateString).
//
// dateToString(seconds) formats the time seconds after the Unix epoch with
// the ICU pattern "EEE MMM dd HH:mm:ss yyyy" ("Thu Jan 01 00:00:00 1970") in
// the process's default locale and time zone.
//
// Thread safety: every call uses its own formatter; any thread may call.
#ifndef VQENGINE_EVENTS_TIMEPATTERN_H
#define VQENGINE_EVENTS_TIMEPATTERN_H

#include <string>

namespace com::veloq::zavuvivivu {

class TimePattern {
 public:
  // The UTF-8 date text; an empty text when ICU cannot make the formatter.
  static std::string dateToString(double seconds);
};

}  // namespace com::veloq::zavuvivivu

#endif
