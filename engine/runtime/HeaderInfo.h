// HeaderInfo: the key columns that lead every row of a persisted table.
//
// A table's header kind (HeaderType) fixes its leading key columns; the
// user columns follow them. HeaderInfo::infos, indexed by HeaderType, gives
// each kind's column kinds, column names (all beginning with "+") and count.
// The numbers of the header kinds are persisted and must not change.
//
// Thread safety: the tables are constant after start-up and read freely.
#ifndef VQENGINE_RUNTIME_HEADERINFO_H
#define VQENGINE_RUNTIME_HEADERINFO_H

#include "runtime/TypeDisc.h"

namespace com::veloq::zavuvivivu::persistence {

enum HeaderType : int32_t {
  OBJECT_HEADER = 0,
  CONTEXT_HEADER = 1,
  MTHREAD_HEADER = 2,
  CONTEXT_INDEX_HEADER = 3,
  MTHREAD_INDEX_HEADER = 4,
  INDEPENDENT_OBJECT_HEADER = 5,
  OBJECT_INDEX_HEADER = 6,
  OBJECT_STRING_HEADER = 7,
  DICTIONARY_HEADER = 8,
  CONTEXT_STRING_HEADER = 9,
  CODE_SOURCE_UID_HEADER = 10,
  CODE_SOURCE_MANIFEST_HEADER = 11,
  CD_PACKAGE_UID_HEADER = 12,
  STREAMS_ITEM_HEADER = 13,
  JOINED_ITEM_HEADER = 14,
  STREAMS_GROUP_HEADER = 15,
  STREAMS_INTEGER_MIN_MAX_HEADER = 16,
  STREAMS_FLOAT_MIN_MAX_HEADER = 17,
  STREAMS_DECIMAL_MIN_MAX_HEADER = 18,
  MTHREAD_CHANNEL_HEADER = 19,
  STRING_KEY_HEADER = 20,
};

constexpr unsigned NUM_HEADER_TYPES = 21;

struct HeaderInfo {
  const TypeDisc* types;
  const char* const* names;
  unsigned count;

  // The layout of every header kind, by HeaderType.
  static const HeaderInfo* const infos[NUM_HEADER_TYPES];
};

}  // namespace com::veloq::zavuvivivu::persistence

#endif
