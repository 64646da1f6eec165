// HyperStringUtil: building, reading back and comparing the string bounds
// of match volumes (HyperString).
//
// Text to units: the n bytes of a text up to its terminating zero give
// L = ceil(n / 4) units, at least 1, four bytes per unit with the first byte
// most significant and the last unit padded with zeros; so the empty text is
// one unit 0, distinct from both infinities. The descending form complements
// every unit. Reading back gives the 4L bytes up to the first zero, so the
// padding ends the text.
//
// Order (lessThan): minus infinity < every string with units < plus
// infinity; strings with units compare unit by unit as unsigned numbers; of
// a string and its prefix the shorter sorts first, unless the first operand
// is descending, when the longer does.
//
// Contracts: a HyperString returned here owns one reference (release it).
// Texts are not null. A text longer than the flags can describe
// (HyperString::kMaxLength units) throws ZavuvivivuException
// ("IllegalArgumentException").
//
// Thread safety: pure functions, callable from any thread.
#ifndef VQENGINE_EVENTS_HYPERSTRINGUTIL_H
#define VQENGINE_EVENTS_HYPERSTRINGUTIL_H

#include <string>

#include "events/HyperString.h"

namespace com::veloq::zavuvivivu {

class HyperStringUtil {
 public:
  // The ascending units of text (flags 4L).
  static HyperString convertToIntArray(const char* text);
  // The complemented units of text, descending (flags 4L + 2).
  static HyperString convertToInvertedIntArray(const char* text);
  // The text of an ascending string with units ("" without units).
  static std::string convertFromIntArray(const HyperString& s);
  // The text of a descending string with units ("" without units).
  static std::string convertFromInvertedIntArray(const HyperString& s);

  // Whether a sorts strictly below b (order above).
  static bool lessThan(const HyperString& a, const HyperString& b);
  // Both without units: same infinity; both with units: same length and
  // units (the descending and infinity flags are not compared).
  static bool equal(const HyperString& a, const HyperString& b);
  // A split value between a and b (a sorts at or below b): a's descending
  // flag, no infinity bit; the midpoint of the first two units from where a
  // and b part (see the index's split rule). The result owns a reference.
  static HyperString mean(const HyperString& a, const HyperString& b);

 private:
  static HyperString convert(const char* text, uint32_t complement, uint32_t flagBits);
  static std::string convertBack(const HyperString& s, uint32_t complement);
};

}  // namespace com::veloq::zavuvivivu

#endif
