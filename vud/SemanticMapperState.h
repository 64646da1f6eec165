// The semantic mapper's state, shared by the files that make up the
// mapper: its construction, reloading and encoders, and its two
// translations.
//
// Thread safety: `rules` guards the properties in force, the name index,
// the unnamed entries, the downstream types, the counts, the engine client
// and the encoders of the types: translations hold it shared, changes
// exclusively. `logs` guards the two unmapped-event log files.
#ifndef VQIAF_SEMANTICMAPPERSTATE_H
#define VQIAF_SEMANTICMAPPERSTATE_H

#include <cstdio>
#include <mutex>
#include <shared_mutex>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "vqcommon/vq_thread.h"
#include "vqiaf/VQ_SemanticMapperInternal.h"
#include "vqiaf/vq_hlec.h"

struct SemanticMapperState {
  SemanticMapperProperties* properties = nullptr; // the configuration's
  void* creator = nullptr;
  HighLevelEngineClient* engineClient = nullptr;
  VQ_ThreadLocal lastError{};  // each thread's heap text
  // Upstream candidates by full name (keys point into the properties),
  // each vector in configuration order with the unnamed entries among
  // them.
  std::unordered_map<std::string_view, std::vector<SemanticMapperEventType*>> nameIndex;
  std::vector<SemanticMapperEventType*> unnamed;
  // Downstream-capable configured types, then the predefined ones.
  std::vector<SemanticMapperEventType*> downstreamTypes;
  FILE* upstreamLog = nullptr;
  FILE* downstreamLog = nullptr;
  int32_t downstreamCount = 0;
  int32_t upstreamCount = 0;
  VUD_TimestampConfig* timestampConfig = nullptr;  // in the properties
  std::shared_mutex rules;
  std::mutex logs;
};

// Formats the calling thread's new last error, frees its previous one and
// returns the new text for the caller to log.
const char* setErrorThreadLocal(SemanticMapperState* state, const char* format, ...)
    __attribute__((format(printf, 2, 3)));

// Writes an event text that no rule mapped to the adapter log and to the
// upstream or downstream unmapped-event log, when that log is open.
void logToDroppedEventLogFile(SemanticMapperState* state, bool upstream, const char* text);

// Upstream translation of an event text from an engine (channel may be
// null; timestamps may be null and are taken over). With events, the
// normalised events are returned in a new array ended by null instead of
// being handed to encoders.
VQ_SemanticMapperError sendVeloqEventHelper(SemanticMapperInternal* mapper, const char* text, const char* channel,
                                            VQ_TimestampSet* timestamps, VQ_NormalisedEvent*** events);

// Downstream translation of a normalised event (taken over, as are the
// timestamps, which may be null). With events and channels the texts are
// returned in new arrays ended by null instead of being sent.
VQ_SemanticMapperError createVeloqEventStringsHelper(VQ_SemanticMapper* mapper, VQ_NormalisedEvent* event,
                                                     char*** events, char*** channels, VQ_TimestampSet* timestamps);

#endif
