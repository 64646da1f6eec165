// dateText: the text of a time for people, "Tue Dec 15 21:39:40 2026" in
// the default locale and time zone: what float's toDateString method and the
// Java applications' date conversion give.
//
//   std::string text = dateText(0.0);   // "Thu Jan 01 01:00:00 1970" in London
//
// Thread safety: each call makes its own formatter; callable from any thread.
#ifndef VQENGINE_TYPES_DATETEXT_H
#define VQENGINE_TYPES_DATETEXT_H

#include <string>

namespace com::veloq::zavuvivivu {

// The UTF-8 text of seconds since the epoch; empty when ICU cannot make the
// formatter.
std::string dateText(double seconds);

}  // namespace com::veloq::zavuvivivu

#endif
