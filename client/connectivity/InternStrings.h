// InternStrings: the four string blocks that every whole-text string copy
// shares instead of allocating: the empty text, "0", "true" and "false".
// They are constant-initialised (no load-order dependence), keep one
// reference of their own so they are never freed, and carry their hash.
//
// Thread safety: the table never changes; lookups take no lock.
#ifndef VQCLIENT_CONNECTIVITY_INTERNSTRINGS_H
#define VQCLIENT_CONNECTIVITY_INTERNSTRINGS_H

#include "connectivity/trw_data.h"

class InternStringStructs {
 public:
  // The interned block whose text equals text, or null.
  trw_underlying_string_t* find(const char* text) const noexcept;
};

extern InternStringStructs internStrings;

#endif
