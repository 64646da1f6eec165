// The semantic mapper's object: construction from checked rules, the name
// index and downstream types the translations use, injection of event
// definitions, reloading, encoders, unmapped-event logs and the per-thread
// last error. The translations themselves are in
// SemanticMapperTranslation.cpp.
#include "vqiaf/VQ_SemanticMapperInternal.h"

#include <cerrno>
#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "SemanticMapperRules.h"
#include "SemanticMapperState.h"
#include "vqcommon/vq_memory.h"
#include "vqcommon/vq_utf8.h"
#include "vqiaf/VUD_Log.h"

extern "C" {
const char* const PAYLOAD_FIELD_NAME = "__payload";
const char* const TIMESTAMP_FIELD_NAME = "__timestamps";
}

namespace {

constexpr const char* kAborted = "Aborted reloading of properties";

SemanticMapperState* stateOf(SemanticMapperInternal* mapper) { return mapper->state; }

// Logging a time requires recording it, and a round trip needs both ends. With only logRoundtrip
// set, both record flags become 1. The rules are changed in place.
void normaliseTimestampConfig(VUD_TimestampConfig* config) {
  if (config->logUpstream != 0) config->recordUpstream = 1;
  if (config->logDownstream != 0) config->recordDownstream = 1;
  if (config->logRoundtrip != 0) config->recordUpstream = config->recordDownstream = 1;
}

// Visits the types in configured order. The array ends with a null pointer, and a null array
// counts as empty.
template <typename Visit>
void forEachType(SemanticMapperProperties* properties, Visit visit) {
  for (SemanticMapperEventType** t = properties->eventTypes; t != nullptr && *t != nullptr; ++t) visit(*t);
}

// The name index: every upstream-capable type under its full name, and the
// unnamed entries in every name's vector and on their own.
void updateNameToEventMap(SemanticMapperState* state) {
  state->nameIndex.clear();
  state->unnamed.clear();
  forEachType(state->properties, [&](SemanticMapperEventType* type) {
    // Direction 1 marks a type for downstream use only and 2 for upstream use only, as the tests
    // in count show; other values serve both ways.
    if (type->direction == 1) return;
    if (type->fullName == nullptr) {
      state->unnamed.push_back(type);
      // Keeps every vector in configured order. For types A, an unnamed U, then B, the index holds
      // A: [A, U] and B: [U, B].
      for (auto& entry : state->nameIndex) entry.second.push_back(type);
      return;
    }
    auto [at, isNew] = state->nameIndex.try_emplace(type->fullName);
    // A name seen for the first time starts with the unnamed types that came before it; later ones
    // are appended by the branch above.
    if (isNew) at->second = state->unnamed;
    at->second.push_back(type);
  });
}

void updateDownstreamEvents(SemanticMapperState* state) {
  state->downstreamTypes.clear();
  forEachType(state->properties, [&](SemanticMapperEventType* type) {
    if (type->direction != 2) state->downstreamTypes.push_back(type);
  });
  // The predefined types follow the configured ones. They are not included in downstreamCount,
  // which covers configured types only.
  for (SemanticMapperEventType** t = getPredefinedInternalEventTypes(); *t != nullptr; ++t) {
    state->downstreamTypes.push_back(*t);
  }
}

// A type usable both ways is counted twice: directions 0, 1 and 2 give two downstream and two
// upstream.
void count(SemanticMapperState* state) {
  state->downstreamCount = state->upstreamCount = 0;
  forEachType(state->properties, [&](SemanticMapperEventType* type) {
    if (type->direction != 2) ++state->downstreamCount;
    if (type->direction != 1) ++state->upstreamCount;
  });
}

// Makes properties the rules in force; the caller holds the rules lock
// exclusively (or is constructing).
void install(SemanticMapperState* state, SemanticMapperProperties* properties) {
  normaliseTimestampConfig(&properties->timestampConfig);
  state->properties = properties;
  // This pointer, the name index and the downstream list all refer into properties, so the rules
  // must stay alive while in force, and all of them have to be renewed together.
  state->timestampConfig = &properties->timestampConfig;
  updateNameToEventMap(state);
  updateDownstreamEvents(state);
  count(state);
}

// Gives the definition text sent to the engines. updateProperties also compares two of these texts
// to decide whether a type's format has changed. The string is a copy, so the buffer is released
// along with its text.
std::string definitionOf(const SemanticMapperEventType* type) {
  CStringBuffer text;
  vq_strbufInit(&text, 1000);
  createVuzezezOvuverForEvent(type, &text, 1);
  std::string definition = vq_strbufGetString(&text);
  vq_strbufDestroy(&text, true);
  return definition;
}

// What a reload or the first connection tells the engines: names to delete,
// then definitions to inject. It is gathered under the rules lock and told
// after the lock is released, because the engine client's connections take
// their own locks and their receiving threads call back into the mapper.
struct EngineChanges {
  HighLevelEngineClient* client = nullptr;
  // Names and definitions are held as copies, so tell does not read any rules once the lock is
  // gone.
  std::vector<std::string> deletions;
  std::vector<std::pair<std::string, std::string>> injections;  // name, definition

  // The type must have a full name, since a std::string cannot be built from null. Both callers
  // check this first.
  void addInjection(const SemanticMapperEventType* type) { injections.emplace_back(type->fullName, definitionOf(type)); }

  // Must be called without the rules lock, for the reason given above the struct.
  void tell() const {
    for (const std::string& name : deletions) {
      vq_hlecForceDeleteName(client, name.c_str());
      VUD_LogInfo("Deleted old event type \"%s\"", name.c_str());
    }
    for (const auto& [name, definition] : injections) {
      vq_hlecInjectVuzezezOvuver(client, definition.c_str());
      VUD_LogInfo("Injected event type \"%s\"", name.c_str());
    }
  }
};

// The caller holds the logs mutex.
FILE* openLog(const char* direction, const char* fileName) {
  // Append mode keeps the events already in the file when it is reopened. On failure the result is
  // null, and the log then counts as closed.
  FILE* file = vq_openStreamUTF8(fileName, "a");
  if (file == nullptr) {
    char reason[1024];
    vq_strerror(reason, sizeof reason, errno);
    VUD_LogError("Failed to open %s dropped event log file %s due to error: %s", direction, fileName, reason);
  }
  return file;
}

// Closes the present stream first, even when the name is unchanged. A null name leaves the log
// closed. The caller holds the logs mutex.
void reopenLog(FILE** log, const char* direction, const char* fileName) {
  if (*log != nullptr) std::fclose(*log);
  *log = fileName != nullptr ? openLog(direction, fileName) : nullptr;
}

// Reopens both unmapped-event logs by the names of the rules in force; the
// caller holds the rules lock (either side).
void openDroppedEventLogFiles(SemanticMapperState* state) {
  // The logs mutex is taken inside the rules lock. Keep that order everywhere, or two threads
  // could wait for each other.
  std::lock_guard<std::mutex> held(state->logs);
  reopenLog(&state->upstreamLog, "upstream", state->properties->unmappedUpstreamLogFile);
  reopenLog(&state->downstreamLog, "downstream", state->properties->unmappedDownstreamLogFile);
}

// The member pointer selects the log, so both directions share this code. A log that is not open
// also yields success.
VQ_SemanticMapperError flushLog(SemanticMapperState* state, FILE* SemanticMapperState::*log) {
  std::lock_guard<std::mutex> held(state->logs);
  if (state->*log != nullptr) std::fflush(state->*log);
  return VQ_SEMANTIC_MAPPER_SUCCESS;
}

// Gathers each injected type once per full name; the caller holds the
// rules lock shared at least.
void gatherAll(SemanticMapperState* state, EngineChanges* changes) {
  std::set<std::string> done;
  forEachType(state->properties, [&](SemanticMapperEventType* type) {
    // Where several types share a name, the first injected one in configured order supplies the
    // definition.
    if (type->inject == 0 || type->fullName == nullptr || !done.insert(type->fullName).second) return;
    changes->addInjection(type);
  });
}

SemanticMapperEventType* firstOfName(SemanticMapperProperties* properties, const char* fullName) {
  // Unnamed types never match, so updateProperties treats them as not injected before.
  if (fullName == nullptr) return nullptr;
  for (SemanticMapperEventType** t = properties->eventTypes; t != nullptr && *t != nullptr; ++t) {
    if ((*t)->fullName != nullptr && std::strcmp((*t)->fullName, fullName) == 0) return *t;
  }
  return nullptr;
}

// Records the reason for the calling thread and logs it. The text passes through "%s", so percent
// signs in it are not taken as a format. The rules in force stay untouched.
VQ_SemanticMapperError refuseReload(SemanticMapperState* state, const char* format, const char* a, const char* b) {
  VUD_LogError("%s", setErrorThreadLocal(state, format, a, b));
  VUD_LogError("%s", kAborted);
  return VQ_SEMANTIC_MAPPER_INVALID_RULES;
}

// ---- internal table ----

VQ_SemanticMapperError updateProperties(SemanticMapperInternal* mapper, SemanticMapperProperties* properties) {
  SemanticMapperState* state = stateOf(mapper);
  if (char* fault = checkProperties(properties->eventTypes)) {
    VUD_LogError("%s", setErrorThreadLocal(state, "%s", fault));
    // The fault text was copied into the thread's last error above, so it can be released here.
    std::free(fault);
    VUD_LogError("%s", kAborted);
    return VQ_SEMANTIC_MAPPER_INVALID_RULES;
  }
  EngineChanges changes;
  {
    // The engines are told while translations still run on the old rules.
    std::shared_lock<std::shared_mutex> reading(state->rules);
    changes.client = state->engineClient;
    SemanticMapperProperties* old = state->properties;
    std::vector<const SemanticMapperEventType*> toInject;
    std::vector<const SemanticMapperEventType*> toDelete;
    for (SemanticMapperEventType** t = properties->eventTypes; t != nullptr && *t != nullptr; ++t) {
      const SemanticMapperEventType* type = *t;
      const SemanticMapperEventType* before = firstOfName(old, type->fullName);
      // Depends only on the first old type of that name. Suppose A stays injected and unchanged, B
      // turns injection off, C turns it on, and an injected D is absent from the new rules: B and
      // D are deleted, C is injected, and A needs no message.
      const bool wasInjected = before != nullptr && before->inject != 0;
      if (type->inject != 0) {
        if (!wasInjected) {
          // An event type already in the engines must keep its definition: a differing text
          // refuses the whole reload, while an equal one needs no action.
          toInject.push_back(type);
        } else if (definitionOf(type) != definitionOf(before)) {
          return refuseReload(state,
                              "The event type %s exists in both the current and new properties, but has been changed "
                              "in an illegal way: %s",
                              type->fullName,
                              "The format of the event has changed. This may be because the number of fields or the "
                              "payload mode has changed, or because the name or types of one or more fields has "
                              "changed.");
        }
      } else if (wasInjected) {
        VUD_LogWarn("Warning: Inject attribute changed from true to false for event \"%s\", event will be removed",
                    type->fullName);
        toDelete.push_back(before);
      }
    }
    // The loop above goes through the new types only, so injected types that have vanished are
    // found from the old side.
    forEachType(old, [&](SemanticMapperEventType* type) {
      if (type->inject != 0 && type->fullName != nullptr && firstOfName(properties, type->fullName) == nullptr) {
        toDelete.push_back(type);
      }
    });
    std::set<std::string> deleted;
    for (const SemanticMapperEventType* type : toDelete) {
      // Several types may share a name, but each name is sent once. Entries in toDelete always
      // have one.
      if (deleted.insert(type->fullName).second) changes.deletions.emplace_back(type->fullName);
    }
    std::set<std::string> injected;
    for (const SemanticMapperEventType* type : toInject) {
      // Unnamed types marked for injection reach toInject too and are left out here, as an
      // injection is tracked by name.
      if (type->fullName != nullptr && injected.insert(type->fullName).second) changes.addInjection(type);
    }
  }
  changes.tell();
  // Waits until holders of the shared lock have finished, so no translation sees the new rules
  // with the old index. The log files are reopened under the same lock, because their names come
  // from the rules just installed.
  std::unique_lock<std::shared_mutex> writing(state->rules);
  install(state, properties);
  openDroppedEventLogFiles(state);
  return VQ_SEMANTIC_MAPPER_SUCCESS;
}

// Uses the same helper as parseVeloqEvent, which passes a place for the resulting events and no
// timestamps, the reverse of this call.
VQ_SemanticMapperError sendVeloqEvent(SemanticMapperInternal* mapper, VQ_Event_Stubs* event,
                                      VQ_TimestampSet* timestamps) {
  return sendVeloqEventHelper(mapper, event->functions->getText(event), event->functions->getChannel(event),
                              timestamps, nullptr);
}

// Injects every injectable type of the rules in force and opens the dropped-event logs. The
// constructor does neither; both happen once setVeloqTransport has stored the client.
VQ_SemanticMapperError initialiseEngines(SemanticMapperInternal* mapper) {
  SemanticMapperState* state = stateOf(mapper);
  EngineChanges changes;
  {
    std::shared_lock<std::shared_mutex> reading(state->rules);
    changes.client = state->engineClient;
    gatherAll(state, &changes);
    openDroppedEventLogFiles(state);
  }
  changes.tell();
  return VQ_SEMANTIC_MAPPER_SUCCESS;
}

void setVeloqTransport(SemanticMapperInternal* mapper, HighLevelEngineClient* client) {
  SemanticMapperState* state = stateOf(mapper);
  {
    std::unique_lock<std::shared_mutex> writing(state->rules);
    // The client can be set once only. A second call is logged and ignored, even with the same
    // client.
    if (state->engineClient != nullptr) {
      VUD_LogError("SemanticMapper::setVeloqTransport called with a transport already set");
      return;
    }
    state->engineClient = client;
  }
  // The exclusive lock must be released by now, because initialiseEngines takes the same lock
  // shared and std::shared_mutex is not recursive.
  initialiseEngines(mapper);
}

// Applies change to every configured type whose encoder is codecName.
template <typename Change>
void forEachEncoderType(SemanticMapperInternal* mapper, const char* codecName, Change change) {
  SemanticMapperState* state = stateOf(mapper);
  // Exclusive although the set of rules stays the same, since change writes into types that
  // translations read under the shared lock.
  std::unique_lock<std::shared_mutex> writing(state->rules);
  forEachType(state->properties, [&](SemanticMapperEventType* type) {
    if (type->encoder != nullptr && codecName != nullptr && std::strcmp(type->encoder, codecName) == 0) change(type);
  });
}

// Stores just the pointer, so the encoder has to outlive its use here; removeEventEncoder drops
// the pointer and does not free the object. Types that name no encoder, or another one, are not
// touched.
void addEventEncoder(SemanticMapperInternal* mapper, const char* codecName, struct VQ_EventEncoder* encoder) {
  forEachEncoderType(mapper, codecName, [&](SemanticMapperEventType* type) {
    // The message depends on the old encoderObject, so it is logged before the assignment.
    VUD_LogDebug(type->encoderObject == nullptr ? "Adding encoder %s to event type %s"
                                                : "Replacing encoder %s for event type %s",
                 codecName, displayName(type));
    type->encoderObject = encoder;
  });
}

void removeEventEncoder(SemanticMapperInternal* mapper, const char* codecName) {
  forEachEncoderType(mapper, codecName, [&](SemanticMapperEventType* type) {
    VUD_LogDebug(type->encoderObject != nullptr ? "Removing encoder %s from event type %s"
                                                : "Encoder %s already detached for event type %s",
                 codecName, displayName(type));
    type->encoderObject = nullptr;
  });
}

VQ_SemanticMapperError flushDownstream(SemanticMapperInternal* mapper) {
  return flushLog(stateOf(mapper), &SemanticMapperState::downstreamLog);
}

VQ_SemanticMapperError flushUpstream(SemanticMapperInternal* mapper) {
  return flushLog(stateOf(mapper), &SemanticMapperState::upstreamLog);
}

// Answers the text of the calling thread only, or "Success" if it has none. The pointer belongs to
// the mapper and lasts until the same thread records its next error.
const char* getLastError(SemanticMapperInternal* mapper) {
  const char* text = static_cast<const char*>(vq_ThreadLocal_get(&stateOf(mapper)->lastError));
  return text != nullptr ? text : "Success";
}

void getStatus(SemanticMapperInternal* mapper, SemanticMapperStatus* status) {
  SemanticMapperState* state = stateOf(mapper);
  // One lock for both counts, so they come from the same set of rules.
  std::shared_lock<std::shared_mutex> reading(state->rules);
  status->status = "Started";
  status->downstreamCount = state->downstreamCount;
  status->upstreamCount = state->upstreamCount;
}

void dumpEvents(SemanticMapperInternal*, SemanticMapperProperties* properties, CStringBuffer* out) {
  appendEventDefinitions(properties, out);
}

// ---- codec-facing table ----

VQ_SemanticMapperError sendNormalisedEvent(VQ_SemanticMapper* mapper, VQ_NormalisedEvent* event,
                                           VQ_TimestampSet* timestamps) {
  return createVeloqEventStringsHelper(mapper, event, nullptr, nullptr, timestamps);
}

VQ_SemanticMapperError parseVeloqEvent(VQ_SemanticMapper* mapper, const char* text, const char* channel,
                                       VQ_NormalisedEvent*** events) {
  // Every failure of the helper is reported as NOT_DELIVERED, so the specific code does not reach
  // the codec.
  return sendVeloqEventHelper(mapper->owner, text, channel, nullptr, events) == VQ_SEMANTIC_MAPPER_SUCCESS
             ? VQ_SEMANTIC_MAPPER_SUCCESS
             : VQ_SEMANTIC_MAPPER_NOT_DELIVERED;
}

VQ_SemanticMapperError freeNormalizedArray(VQ_SemanticMapper*, VQ_NormalisedEvent** events, unsigned char destroy) {
  if (events == nullptr) return VQ_SEMANTIC_MAPPER_SUCCESS;
  // The array ends with a null pointer. With destroy 0 the loop does not run: only the array is
  // freed and the events remain the caller's. Destroyed events go through the event destructor,
  // which may keep them for reuse.
  for (VQ_NormalisedEvent** e = events; destroy != 0 && *e != nullptr; ++e) VQ_NormalisedEvent_dtor(*e);
  std::free(events);
  return VQ_SEMANTIC_MAPPER_SUCCESS;
}

VQ_SemanticMapperError createVeloqEventStrings(VQ_SemanticMapper* mapper, VQ_NormalisedEvent* event, char*** events,
                                               char*** channels) {
  return createVeloqEventStringsHelper(mapper, event, events, channels, nullptr);
}

VQ_SemanticMapperError freeStringArray(VQ_SemanticMapper*, char** texts, unsigned char destroy) {
  if (texts == nullptr) return VQ_SEMANTIC_MAPPER_SUCCESS;
  // Follows the same rule as freeNormalizedArray, but the elements are plain strings released with
  // free.
  for (char** t = texts; destroy != 0 && *t != nullptr; ++t) std::free(*t);
  std::free(texts);
  return VQ_SEMANTIC_MAPPER_SUCCESS;
}

const char* ownersLastError(VQ_SemanticMapper* mapper) { return getLastError(mapper->owner); }

// Filled by position; the order must match the fields of SemanticMapperInternalFunctions.
const SemanticMapperInternalFunctions kInternalFunctions = {
    updateProperties,   sendVeloqEvent,  setVeloqTransport, initialiseEngines, addEventEncoder, removeEventEncoder,
    flushDownstream,    flushUpstream,   getLastError,      getStatus,         dumpEvents};

const VQ_SemanticMapperFunctions kMapperFunctions = {sendNormalisedEvent,     parseVeloqEvent, freeNormalizedArray,
                                                     createVeloqEventStrings, freeStringArray, ownersLastError};

}  // namespace

// Formats the message, stores it as the calling thread's last error and returns the stored text,
// which the mapper keeps owning. A caller may log it at once but must not free it.
const char* setErrorThreadLocal(SemanticMapperState* state, const char* format, ...) {
  CStringBuffer text;
  vq_strbufInit(&text, 400);
  va_list args;
  va_start(args, format);
  vq_strbufAppendVA(&text, format, args);
  va_end(args);
  // The buffer's text is the thread's now; it is freed with vq_free.
  char* made = vq_strbufGetString(&text);
  vq_strbufDestroy(&text, false);
  // The old text is freed only after the new one is complete, because an argument may point into
  // it, for instance when an earlier getLastError result is passed on. Any such result is invalid
  // from here on.
  vq_free(vq_ThreadLocal_get(&state->lastError));
  vq_ThreadLocal_set(&state->lastError, made);
  return made;
}

// Reads the rules without taking their lock, so the caller must hold it. Taking it here, with the
// logs mutex held, would reverse the order used by openDroppedEventLogFiles.
void logToDroppedEventLogFile(SemanticMapperState* state, bool upstream, const char* text) {
  std::lock_guard<std::mutex> held(state->logs);
  FILE** log = upstream ? &state->upstreamLog : &state->downstreamLog;
  // Without an open file the event is not written, and the log message below is skipped as well.
  if (*log == nullptr) return;
  const char* direction = upstream ? "upstream" : "downstream";
  const SemanticMapperProperties* rules = state->properties;
  const char* fileName = upstream ? rules->unmappedUpstreamLogFile : rules->unmappedDownstreamLogFile;
  VUD_DoLogV(upstream ? rules->unmappedUpstreamLogLevel : rules->unmappedDownstreamLogLevel, "unmapped %s event: %s",
             direction, text);
  std::fputs(text, *log);
  std::fputc('\n', *log);
  // Flushing at once brings a write error to light now, while it would otherwise stay hidden in
  // the stream's buffer until later.
  std::fflush(*log);
  if (std::ferror(*log) != 0) {
    VUD_LogError("Error while writing to file %s, reopening", fileName);
    // A new stream starts without the error flag. The text that failed is not written again, and
    // if opening fails the log stays closed.
    reopenLog(log, direction, fileName);
  }
}

extern "C" {

SemanticMapperInternal* VQ_SemanticMapperInternal_ctor(void* creator, SemanticMapperProperties* properties,
                                                       VQ_SemanticMapperError* errorCode, char** errorText) {
  // Rules are checked before anything is created, so a refusal has nothing to undo. The fault text
  // passes to the caller, who must free it, or is freed here if no place for it was given.
  if (char* fault = checkProperties(properties->eventTypes)) {
    if (errorCode != nullptr) *errorCode = VQ_SEMANTIC_MAPPER_INVALID_RULES;
    if (errorText != nullptr) {
      *errorText = fault;
    } else {
      std::free(fault);
    }
    return nullptr;
  }
  auto* state = new SemanticMapperState();
  state->creator = creator;
  // vq_free is the release function for a thread's text, matching how setErrorThreadLocal frees an
  // earlier one.
  vq_ThreadLocal_init(&state->lastError, &vq_free);
  // No lock is needed, as no other thread can know the state yet.
  install(state, properties);
  auto* handle = new SemanticMapperInternal{state, &kInternalFunctions, nullptr};
  // The two objects point at each other: handle->mapper leads to the codec-facing side, and its
  // owner leads back. The handle therefore has to exist first.
  handle->mapper = new VQ_SemanticMapper{handle, &kMapperFunctions};
  if (errorCode != nullptr) *errorCode = VQ_SEMANTIC_MAPPER_SUCCESS;
  return handle;
}

// Takes no locks, so all calls on the mapper and its codec-facing object must have ended. The logs
// and the last error are released before the state that holds them.
void VQ_SemanticMapperInternal_dtor(SemanticMapperInternal* mapper) {
  if (mapper == nullptr) return;
  SemanticMapperState* state = mapper->state;
  if (state->upstreamLog != nullptr) std::fclose(state->upstreamLog);
  if (state->downstreamLog != nullptr) std::fclose(state->downstreamLog);
  vq_free(vq_ThreadLocal_get(&state->lastError));
  // Cleared so that the slot does not keep a pointer to freed text when it is destroyed next.
  vq_ThreadLocal_set(&state->lastError, nullptr);
  vq_ThreadLocal_destroy(&state->lastError);
  delete state;
  delete mapper->mapper;
  delete mapper;
}

}  // extern "C"
