// A codec that translates nothing, for the codec manager's tests: its
// status text lists the transports connected to its encoder and tells
// whether its decoder has a semantic mapper ("transports: a b; mapper"),
// and it fails where its properties say: "failCreate", "failUpdate",
// "failFlush" ("true").
//
// Built several times: STUB_VERSION sets the version its info entry
// reports, STUB_CAPABILITIES its capabilities (3 by default), STUB_NO_INFO
// leaves the info entry out.
#include <cstdlib>
#include <set>
#include <string>

#include "PluginProperties.h"
#include "vqiaf/VQ_EventCodec.h"

#ifndef STUB_VERSION
#define STUB_VERSION VQ_EVENTCODEC_VERSION
#endif
#ifndef STUB_CAPABILITIES
#define STUB_CAPABILITIES 3u
#endif

namespace {

using vqiaf_plugins::isTrue;

// One allocation holds the codec with its encoder and decoder. The constructor puts the stub's own
// address first in each of the three, so a call arriving through any of them reaches the same
// transports, mapper flag and last error.
struct Stub {
  VQ_EventCodec codec;
  VQ_EventEncoder encoder;
  VQ_EventDecoder decoder;
  // Borrowed: only the pointer is kept, so the properties must stay alive while a flush can still
  // read them.
  VQ_EventCodecProperties* properties;
  // A set, so adding a name twice lists it once and the status text comes out sorted whatever the
  // order of connection.
  std::set<std::string> transports;
  bool mapper = false;
  // Backs the pointer that getStatus hands out, which holds until the next getStatus or the
  // destruction of the codec.
  std::string status;
  std::string lastError;
};

// Reads the pointer stored at the very start of the object, which is why one template serves
// codec, encoder and decoder. It holds only while that pointer stays the first member of each.
template <typename Object>
Stub* stubOf(Object* object) {
  return static_cast<Stub*>(*reinterpret_cast<void**>(object));
}

// Null until something has failed; after that the latest failure's text stays, since no successful
// call clears it.
const char* lastError(Stub* s) { return s->lastError.empty() ? nullptr : s->lastError.c_str(); }

// Shared by both flush directions. The property is looked up at each call, so an accepted update
// can switch the failure on or off for a living codec.
VQ_EventCodecError flushWith(Stub* s) {
  if (!isTrue(s->properties, "failFlush")) return 0;
  s->lastError = "could not flush";
  return 5;
}

VQ_EventCodecError updateProperties(VQ_EventCodec* c, VQ_EventCodecProperties* properties, VUD_TimestampConfig*) {
  // The incoming properties decide, not the stored ones; a refusal leaves the old pointer in
  // place.
  if (isTrue(properties, "failUpdate")) {
    stubOf(c)->lastError = "refused the properties";
    return 5;
  }
  stubOf(c)->properties = properties;
  return 0;
}

const char* codecLastError(VQ_EventCodec* c) { return lastError(stubOf(c)); }

void getStatus(VQ_EventCodec* c, VQ_EventCodecStatus* status) {
  Stub* s = stubOf(c);
  // Rebuilt from scratch at each call: with b and then a connected and a mapper set it gives
  // "transports: a b; mapper", with nothing connected just "transports:".
  s->status = "transports:";
  for (const std::string& t : s->transports) s->status += " " + t;
  if (s->mapper) s->status += "; mapper";
  status->status = s->status.c_str();
}

// Takes ownership of the event and of the timestamp set, which may be null, and destroys both, as
// there is nowhere to pass them on to.
VQ_EventCodecError sendNormalisedEvent(VQ_EventEncoder*, VQ_NormalisedEvent* event, VQ_TimestampSet* timestamps) {
  VQ_NormalisedEvent_dtor(event);
  if (timestamps != nullptr) VQ_TimestampSet_dtor(timestamps);
  return 0;
}

VQ_EventCodecError flushUpstream(VQ_EventEncoder* e) { return flushWith(stubOf(e)); }

const char* encoderLastError(VQ_EventEncoder* e) { return lastError(stubOf(e)); }

VQ_EventCodecError addEventTransport(VQ_EventEncoder* e, const char* name, VQ_EventTransport*) {
  stubOf(e)->transports.insert(name);
  return 0;
}

// Removing a name that was never added changes nothing and still succeeds.
VQ_EventCodecError removeEventTransport(VQ_EventEncoder* e, const char* name) {
  stubOf(e)->transports.erase(name);
  return 0;
}

VQ_EventCodecError sendTransportEvent(VQ_EventDecoder*, void* event, VQ_TimestampSet* timestamps) {
  // The event must come from malloc or be null, because it is released with free.
  std::free(event);
  if (timestamps != nullptr) VQ_TimestampSet_dtor(timestamps);
  return 0;
}

// Only the presence of a mapper is remembered; passing null takes "; mapper" out of the status
// again.
void setSemanticMapper(VQ_EventDecoder* d, VQ_SemanticMapper* mapper) { stubOf(d)->mapper = mapper != nullptr; }

VQ_EventCodecError flushDownstream(VQ_EventDecoder* d) { return flushWith(stubOf(d)); }

const char* decoderLastError(VQ_EventDecoder* d) { return lastError(stubOf(d)); }

const VQ_EventCodecFunctions codecFunctions = {updateProperties, codecLastError, getStatus};
// Filled by position. The add and remove entries have the same signature, so swapping them would
// still compile.
const VQ_EventEncoderFunctions encoderFunctions = {sendNormalisedEvent, flushUpstream, encoderLastError,
                                                   addEventTransport, removeEventTransport};
const VQ_EventDecoderFunctions decoderFunctions = {sendTransportEvent, setSemanticMapper, flushDownstream,
                                                   decoderLastError};

}  // namespace

extern "C" {

#ifndef STUB_NO_INFO
__attribute__((visibility("default"))) void VQ_EventCodec_info(uint32_t* version, uint32_t* capabilities) {
  *version = STUB_VERSION;
  *capabilities = STUB_CAPABILITIES;
}
#endif

__attribute__((visibility("default"))) VQ_EventCodec* VQ_EventCodec_ctor(const char*,
                                                                         VQ_EventCodecProperties* properties,
                                                                         int32_t* errorCode, char** errorText,
                                                                         VUD_TimestampConfig*) {
  if (isTrue(properties, "failCreate")) {
    // Static storage keeps the text valid after the return.
    static char reason[] = "asked to fail";
    *errorCode = 5;
    *errorText = reason;
    return nullptr;
  }
  auto* s = new Stub{};
  s->properties = properties;
  // The encoder and decoder addresses can be taken before those members are filled in below, as
  // they already exist inside the stub, which is never moved.
  s->codec = VQ_EventCodec{s, &codecFunctions, &s->encoder, &s->decoder};
  s->encoder = VQ_EventEncoder{s, &encoderFunctions};
  s->decoder = VQ_EventDecoder{s, &decoderFunctions};
  return &s->codec;
}

// Frees the encoder, the decoder and the texts handed out by the status and error calls along with
// the codec.
__attribute__((visibility("default"))) void VQ_EventCodec_dtor(VQ_EventCodec* c) { delete stubOf(c); }

}  // extern "C"
