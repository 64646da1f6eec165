// The payload and timestamp forms of the semantic mapper.
#include "SemanticMapperPayload.h"

#include <cstdlib>
#include <cstring>

#include "NormalisedEventFields.h"
#include "vqcommon/vq_memory.h"
#include "vqiaf/VQ_EventParser.h"
#include "vqiaf/VQ_EventWriter.h"
#include "vqiaf/VUD_Log.h"

namespace {

constexpr const char* kInvalidEscape = "Invalid escape code";

// Reads up to one of the stop characters or the end into out, undoing the
// escapes of "\\", "\;" and "\=". Null on success, else the fault.
const char* readPart(const char*& at, const char* stops, CStringBuffer* out) {
  for (; *at != '\0' && std::strchr(stops, *at) == nullptr; ++at) {
    if (*at != '\\') {
      vq_strbufAppendChar(out, *at);
      continue;
    }
    const char escaped = at[1];
    if (escaped != '\\' && escaped != ';' && escaped != '=') return kInvalidEscape;
    vq_strbufAppendChar(out, escaped);
    ++at;
  }
  return nullptr;
}

// Walks the entries of a dictionary text, handing each key and value
// parser to visit.
template <typename Visit>
void forEachEntry(const char* dictionary, Visit visit) {
  VQ_EventParser* parser = VQ_EventParser_ctor(dictionary);
  const int count = parser->functions.getNumberElements(parser);
  for (int i = 0; i < count; ++i) {
    VQ_EventParser* key = nullptr;
    VQ_EventParser* value = nullptr;
    parser->functions.getNextDictPair(parser, &key, &value);
    if (key != nullptr && value != nullptr) visit(key, value);
  }
  VQ_EventParser_dtor(parser);
}

}  // namespace

extern "C" {

const char* parsePayload(const char* payload, VQ_NormalisedEvent* event) {
  CStringBuffer key;
  CStringBuffer value;
  vq_strbufInit(&key, 30);
  vq_strbufInit(&value, 100);
  const char* fault = nullptr;
  for (const char* at = payload; fault == nullptr && *at != '\0';) {
    vq_strbufTruncate(&key, 0);
    vq_strbufTruncate(&value, 0);
    if ((fault = readPart(at, "=;", &key)) != nullptr) break;
    if (*at != '=') {
      event->functions->replace(event, vq_strbufGetString(&key), nullptr);
    } else {
      ++at;
      if ((fault = readPart(at, ";", &value)) != nullptr) break;
      event->functions->replace(event, vq_strbufGetString(&key), vq_strbufGetString(&value));
    }
    if (*at == ';') ++at;
  }
  vq_strbufDestroy(&key, true);
  vq_strbufDestroy(&value, true);
  return fault;
}

void appendVeloqEventPayload(VQ_NormalisedEvent* event, CStringBuffer* out) {
  vud::forEachField(event, [&](const char* key, const char* value) {
    if (std::strpbrk(key, "=;") != nullptr) {
      VUD_LogWarn("Found invalid key \"%s\" in event - key contains invalid characters", key);
      return;
    }
    vq_strbufAppendStringEscape(out, key);
    if (value != nullptr) {
      vq_strbufAppendChar(out, '=');
      vq_strbufAppendStringEscapeSemiColon(out, value);
    }
    vq_strbufAppendChar(out, ';');
  });
}

void appendVeloqEventDictPayload(VQ_NormalisedEvent* event, CStringBuffer* out) {
  VQ_EventWriter* writer = VQ_EventWriter_ctor(VQ_EVENT_VALUE_DICTIONARY, nullptr);
  vud::forEachField(event, [&](const char* key, const char* value) {
    writer->functions.addDictValue(writer, VQ_EVENT_VALUE_STRING, reinterpret_cast<uint64_t>(key),
                                   VQ_EVENT_VALUE_STRING, reinterpret_cast<uint64_t>(value != nullptr ? value : ""));
  });
  char* text = writer->functions.toString(writer);
  vq_strbufAppendString(out, text);
  std::free(text);
  VQ_EventWriter_dtor(writer);
}

int parseDictPayload(const char* dictionary, VQ_NormalisedEvent* event) {
  forEachEntry(dictionary, [&](VQ_EventParser* key, VQ_EventParser* value) {
    event->functions->replace(event, key->functions.getNextString(key), value->functions.getNextString(value));
  });
  return 0;
}

int parseTimestamp(const char* dictionary, VQ_TimestampSet* timestamps) {
  forEachEntry(dictionary, [&](VQ_EventParser* key, VQ_EventParser* value) {
    timestamps->fn->addTime(timestamps, static_cast<uint64_t>(key->functions.getNextInt(key)),
                            value->functions.getNextFloat(value));
  });
  return 0;
}

void appendVeloqTimestamps(VQ_TimestampSet* timestamps, CStringBuffer* out) {
  VQ_TimestampSet* set = timestamps != nullptr ? timestamps : VQ_TimestampSet_ctor();
  char* text = set->fn->toString(set);
  const size_t length = std::strlen(text);
  if (length > 2) vq_strbufAppendStringN(out, text + 1, length - 2);
  vq_free(text);
  if (set != timestamps) VQ_TimestampSet_dtor(set);
}

}  // extern "C"
