// A transport that talks to nothing, for the transport manager's tests: it
// reports what the manager did to it in its status text ("started" or
// "stopped", then the decoders connected), and fails where its properties
// say: "failCreate", "failUpdate", "failFlush" ("true"). "sent" and
// "received" give the counts its status reports.
//
// Built several times: STUB_VERSION sets the version its info entry
// reports, STUB_NO_INFO leaves the info entry out, STUB_FAIL_START makes
// every start fail.
#include <cstdlib>
#include <cstring>
#include <set>
#include <string>

#include "PluginProperties.h"
#include "vqiaf/VQ_EventTransport.h"

#ifndef STUB_VERSION
#define STUB_VERSION VQ_EVENTTRANSPORT_VERSION
#endif

namespace {

using vqiaf_plugins::isTrue;
using vqiaf_plugins::property;

// The state behind one transport handle. The handle is embedded here and points back to the stub,
// so every entry of the function table can find its state from the handle alone.
struct Stub {
  VQ_EventTransport transport;
  // Not copied: flush and getStatus read through this pointer later, so the properties must
  // outlive their use here.
  VQ_EventTransportProperties* properties;
  bool started = false;
  std::set<std::string> decoders;
  // Owns the characters that the status structure points to; the next getStatus overwrites them.
  std::string status;
  std::string lastError;
};

Stub* stubOf(VQ_EventTransport* t) { return static_cast<Stub*>(t->transport); }

// A missing property counts as 0, and so does a text that doesn't start with a number; "12" gives
// 12.
uint64_t count(Stub* s, const char* name) {
  const char* value = property(s->properties, name);
  return value != nullptr ? std::strtoull(value, nullptr, 10) : 0;
}

// Records the reason and returns the error code in one step, so that a caller can write "return
// fail(...)" and getLastError will have the matching text.
VQ_EventTransportError fail(Stub* s, const char* reason) {
  s->lastError = reason;
  return 5;
}

VQ_EventTransportError updateProperties(VQ_EventTransport* t, VQ_EventTransportProperties* properties,
                                        VUD_TimestampConfig*) {
  // Checked on the new properties before they are stored, so a refused update leaves the earlier
  // ones in force.
  if (isTrue(properties, "failUpdate")) return fail(stubOf(t), "refused the properties");
  stubOf(t)->properties = properties;
  return 0;
}

// Consumes its arguments: the event is released with free and so must be malloc memory or null,
// and the timestamp set is destroyed when there is one.
VQ_EventTransportError sendTransportEvent(VQ_EventTransport*, void* event, VQ_TimestampSet* timestamps) {
  std::free(event);
  if (timestamps != nullptr) VQ_TimestampSet_dtor(timestamps);
  return 0;
}

VQ_EventTransportError addEventDecoder(VQ_EventTransport* t, const char* name, VQ_EventDecoder*) {
  // Names are kept once each and in sorted order; the decoder itself is not used.
  stubOf(t)->decoders.insert(name);
  return 0;
}

VQ_EventTransportError removeEventDecoder(VQ_EventTransport* t, const char* name) {
  stubOf(t)->decoders.erase(name);
  return 0;
}

VQ_EventTransportError flush(VQ_EventTransport* t) {
  return isTrue(stubOf(t)->properties, "failFlush") ? fail(stubOf(t), "could not flush") : 0;
}

// With STUB_FAIL_START the started flag is never set, so the status goes on saying "stopped" after
// the attempt.
VQ_EventTransportError start(VQ_EventTransport* t) {
#ifdef STUB_FAIL_START
  return fail(stubOf(t), "refused to start");
#else
  stubOf(t)->started = true;
  return 0;
#endif
}

// Succeeds whether or not the transport was started.
VQ_EventTransportError stop(VQ_EventTransport* t) {
  stubOf(t)->started = false;
  return 0;
}

// The pointer refers to the stub's own string, so a later failure or the destructor invalidates
// it.
const char* getLastError(VQ_EventTransport* t) { return stubOf(t)->lastError.empty() ? nullptr : stubOf(t)->lastError.c_str(); }

void getStatus(VQ_EventTransport* t, VQ_EventTransportStatus* status) {
  Stub* s = stubOf(t);
  // After a start with decoders y and x connected, the text is "started x y".
  s->status = s->started ? "started" : "stopped";
  for (const std::string& d : s->decoders) s->status += " " + d;
  status->status = s->status.c_str();
  status->totalSent = count(s, "sent");
  status->totalReceived = count(s, "received");
  // The dictionary must already be there, since it is used without a null check.
  status->statusDictionary->functions->addQuick(status->statusDictionary, "kind", "stub");
}

// Entries go by position, and flush fills two neighbouring slots. Several entries share a
// signature, start and stop among them, so the compiler would not notice a wrong order.
const VQ_EventTransportFunctions functions = {updateProperties, sendTransportEvent, addEventDecoder,
                                              removeEventDecoder, flush,              flush,
                                              start,            stop,               getLastError,
                                              getStatus};

}  // namespace

extern "C" {

#ifndef STUB_NO_INFO
// Exported under its plain C name, so that it can be looked up in the built library; STUB_NO_INFO
// removes the symbol altogether.
__attribute__((visibility("default"))) void VQ_EventTransport_info(uint32_t* version, uint32_t* capabilities) {
  *version = STUB_VERSION;
  *capabilities = 0;
}
#endif

__attribute__((visibility("default"))) VQ_EventTransport* VQ_EventTransport_ctor(
    const char*, VQ_EventTransportProperties* properties, int32_t* errorCode, char** errorText, VUD_TimestampConfig*) {
  // Tested before anything is allocated, so a failed creation leaves no stub behind. The error
  // outputs are written only on this path.
  if (isTrue(properties, "failCreate")) {
    *errorCode = 5;
    *errorText = strdup("asked to fail");
    return nullptr;
  }
  auto* s = new Stub{};
  s->transport = VQ_EventTransport{s, &functions};
  s->properties = properties;
  // The handle lies inside the stub, so it must be released through VQ_EventTransport_dtor, which
  // finds the stub and deletes the whole.
  return &s->transport;
}

__attribute__((visibility("default"))) void VQ_EventTransport_dtor(VQ_EventTransport* t) { delete stubOf(t); }

}  // extern "C"
