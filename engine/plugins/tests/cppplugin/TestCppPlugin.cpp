// A C++-interface ROZ plug-in for the plug-in host's tests, entry points
// written by hand (class name "TestCppPlugin"). Built twice: in full, and
// with VQ_TEST_OMIT_CREATE without its create entry point.
#include <cstring>
#include <string>

#include "connectivity/custom_t.h"
#include "connectivity/data_t.h"
#include "connectivity/get.h"
#include "connectivity/list_t.h"
#include "connectivity/map_t.h"
#include "connectivity/vq_plugin.h"
#include "TestCppPluginControl.h"

using com::tarnwell::connectivity10_11_1::data_t;
using com::tarnwell::connectivity10_11_1::get;
using com::tarnwell::connectivity10_11_1::list_t;
using com::tarnwell::connectivity10_11_1::map_t;

// Every export of the library; the build hides everything else.
#define VQ_TEST_EXPORT __attribute__((visibility("default")))

namespace {

// State shared with the test, which gets its address from testcppplugin_control. It carries
// settings in (table, failCreate, probe) and counts out, and it also serves as the data pointer of
// the handlers registered during initialisation and as the default plug-in instance.
TestCppPluginControl control;

// The tables leave the library as plain void*, so field order and types are an agreement with
// whoever reads them. The wrapper must be the address of a function of type Method, because
// vq_epl_call_function_TestCppPlugin casts it back without a check.
struct MethodRecord {
  const char* name;
  const char* signature;
  void* wrapper;
  uint8_t blocking;
};

using Method = bool (*)(list_t& arguments, data_t& result);

// The arguments stay the engine's: they are only looked at.
list_t borrow(trw_underlying_vector_t raw) { return list_t(raw); }

bool inc(list_t& a, data_t& r) {
  r = data_t(get<long>(a[0]) + 1);
  return true;
}
// Returning false marks the call as failed, and the result then carries the failure text instead
// of a value.
bool fails(list_t&, data_t& r) {
  r = data_t("bad");
  return false;
}
// Fails without touching the result, so the caller gets an empty value where fails gives a text.
bool failsEmpty(list_t&, data_t&) { return false; }
// Answers the raw type tag of the argument as it arrived. Two table rows share it, differing in
// the "@" that ends one signature.
bool kindOf(list_t& a, data_t& r) {
  r = data_t(static_cast<long>(a[0].raw().tag));
  return true;
}
// Shows how much room the argument list came with; the rows with 3, 10 and 11 parameters use it.
bool capacity(list_t& a, data_t& r) {
  r = data_t(static_cast<long>(a.capacity()));
  return true;
}
bool contextId(list_t&, data_t& r) {
  r = data_t(static_cast<long>(vq_get_contextid(control.host)));
  return true;
}
// Reads both strings to their terminators, so "ab" and "cde" give 5.
bool lengths(list_t& a, data_t& r) {
  r = data_t(static_cast<long>(std::strlen(get<const char*>(a[0])) + std::strlen(get<const char*>(a[1]))));
  return true;
}
// Runs the test's probe inside the call; fails with "probed" when asked.
bool probe(list_t& a, data_t& r) {
  if (control.probe != nullptr) control.probe();
  if (get<bool>(a[0])) {
    r = data_t("probed");
    return false;
  }
  r = data_t(0L);
  return true;
}
// Chunks: a counted number that the plug-in alone can read.
struct Counted {
  explicit Counted(long value) : value(value) {}
  // Counts real copies; building from a number leaves chunkCopies alone, whereas the end of any
  // Counted, copy or not, adds to chunkDeletes.
  Counted(const Counted& other) : value(other.value) { ++control.chunkCopies; }
  ~Counted() { ++control.chunkDeletes; }
  long value;
};
bool makeChunk(list_t& a, data_t& r) {
  r = data_t(com::tarnwell::connectivity10_11_1::custom_t<Counted>(new Counted(get<long>(a[0]))));
  return true;
}
// Goes through the raw holder to the object, which must be a Counted since the cast is unchecked.
// An empty chunk has no holder and answers -1.
bool chunkValue(list_t& a, data_t& r) {
  const trw_underlying_custom_holder_t* holder = a[0].raw().payload.custom.holder;
  r = data_t(holder == nullptr ? -1L : static_cast<const Counted*>(holder->object)->value);
  return true;
}
// Its table row promises a chunk, but the result is a string.
bool notAChunk(list_t&, data_t& r) {
  r = data_t("text");
  return true;
}
bool nothing(list_t&, data_t& r) {
  r = data_t(5L);  // left in the result of a method without return type
  return true;
}

// Event handlers and sending, as ROZ calls them: keys are the addresses
// the test registered its handlers under.
void* keyOf(const data_t& value) { return reinterpret_cast<void*>(get<long>(value)); }
bool unlisten(list_t& a, data_t& r) {
  r = data_t(vq_remove_channel_eventhandler(control.host, keyOf(a[0]), get<const char*>(a[1])));
  return true;
}
// Passes null where unlisten passes a channel name.
bool unlistenAll(list_t& a, data_t& r) {
  r = data_t(vq_remove_channel_eventhandler(control.host, keyOf(a[0]), nullptr));
  return true;
}
// The channel is argument 0 and the text argument 1. release() hands the raw value to the call, so
// the temporary data_t no longer frees it.
bool send(list_t& a, data_t& r) {
  r = data_t(vq_send_data(control.host, "", data_t(get<const char*>(a[1])).release(), get<const char*>(a[0])));
  return true;
}
bool sendToContext(list_t& a, data_t& r) {
  r = data_t(vq_send_data_ctx(control.host, "", data_t(get<const char*>(a[1])).release(),
                              static_cast<uint64_t>(get<long>(a[0]))));
  return true;
}

const char* const kTenIntegers = "integer, integer, integer, integer, integer, integer, integer, integer, integer, integer";
std::string tenIntegers = std::string("action<") + kTenIntegers + "> returns integer";
// Built by appending one more integer to the list of ten. Both strings have to outlive the table,
// which stores bare pointers into them.
std::string elevenIntegers = std::string("action<") + kTenIntegers + ", integer> returns integer";

// Rows 6 and 7 (capacity10 and capacity11) are filled in by index during initialisation, so a row
// inserted above them means changing those indexes too. The all-null row ends the table.
MethodRecord methods[] = {
    {"inc", "action<integer> returns integer", reinterpret_cast<void*>(&inc), 0},
    {"f", "action<string>", reinterpret_cast<void*>(&fails), 0},
    {"empty", "action<> returns integer", reinterpret_cast<void*>(&failsEmpty), 0},
    {"kindOf", "action<string> returns integer", reinterpret_cast<void*>(&kindOf), 0},
    {"kindOfBorrowed", "action<string> returns integer@", reinterpret_cast<void*>(&kindOf), 0},
    {"capacity3", "action<integer, integer, integer> returns integer", reinterpret_cast<void*>(&capacity), 0},
    {"capacity10", nullptr, reinterpret_cast<void*>(&capacity), 0},
    {"capacity11", nullptr, reinterpret_cast<void*>(&capacity), 0},
    {"contextId", "action<> returns integer", reinterpret_cast<void*>(&contextId), 1},
    {"nothing", "action<>", reinterpret_cast<void*>(&nothing), 0},
    {"lengths", "action<string, string> returns integer", reinterpret_cast<void*>(&lengths), 0},
    {"lengthsBorrowed", "action<string, string> returns integer@", reinterpret_cast<void*>(&lengths), 0},
    {"unlisten", "action<integer, string> returns boolean", reinterpret_cast<void*>(&unlisten), 0},
    {"unlistenAll", "action<integer> returns boolean", reinterpret_cast<void*>(&unlistenAll), 0},
    {"sendOn", "action<string, string> returns boolean", reinterpret_cast<void*>(&send), 0},
    {"sendToContext", "action<integer, string> returns boolean", reinterpret_cast<void*>(&sendToContext), 0},
    {"probe", "action<boolean> returns integer", reinterpret_cast<void*>(&probe), 0},
    {"makeChunk", "action<integer> returns chunk", reinterpret_cast<void*>(&makeChunk), 0},
    {"chunkValue", "action<chunk> returns integer", reinterpret_cast<void*>(&chunkValue), 0},
    {"notAChunk", "action<> returns chunk", reinterpret_cast<void*>(&notAChunk), 0},
    {nullptr, nullptr, nullptr, 0},
};
// The row has a name but a null wrapper and no all-null row follows, so a reader has to stop at
// the wrapper.
MethodRecord endsAtOnce[] = {{"never", "action<>", nullptr, 0}};
// A well-formed row comes first, then one whose signature is a bare type and not an action.
MethodRecord thenInvalid[] = {
    {"inc", "action<integer> returns integer", reinterpret_cast<void*>(&inc), 0},
    {"bad", "integer", reinterpret_cast<void*>(&inc), 0},
    {nullptr, nullptr, nullptr, 0},
};

bool threadEnded(void* data) {
  __atomic_add_fetch(&static_cast<TestCppPluginControl*>(data)->threadEnds, 1, __ATOMIC_RELAXED);  // threads end at once
  return true;
}

bool flush(void* data, trw_underlying_map_t options) {
  map_t owned(options);  // the function owns the options
  ++static_cast<TestCppPluginControl*>(data)->flushes;
  return true;
}

// Copies at most eight entries of each range and overwrites the previous call's. With ten dirty
// pointers, the first eight are kept and dirtyCount is 8. The test picks the answer through
// persistResult.
bool persistState(void* data, void** dirtyFirst, void** dirtyEnd, uint64_t* deletedFirst,
                           uint64_t* deletedEnd) {
  auto* c = static_cast<TestCppPluginControl*>(data);
  ++c->persists;
  c->dirtyCount = 0;
  for (void** d = dirtyFirst; d != dirtyEnd && c->dirtyCount < 8; ++d)
    c->dirty[c->dirtyCount++] = reinterpret_cast<uint64_t>(*d);
  c->deletedCount = 0;
  for (uint64_t* d = deletedFirst; d != deletedEnd && c->deletedCount < 8; ++d) c->deleted[c->deletedCount++] = *d;
  return c->persistResult;
}

void release(void* data) { ++static_cast<TestCppPluginControl*>(data)->releases; }

bool ignoreEvent(void*, const char*, trw_underlying_data_t value, const char*) {
  data_t owned(std::move(value));  // the handler owns it
  return true;
}

}  // namespace

extern "C" {

VQ_TEST_EXPORT TestCppPluginControl* testcppplugin_control() { return &control; }

// Clears the record first, then sets the defaults, since the assignment wipes them. The handlers
// have internal linkage, so these pointers are how the test reaches them.
VQ_TEST_EXPORT void testcppplugin_reset() {
  control = TestCppPluginControl{};
  control.version = 4;
  control.persistResult = true;
  control.threadEnded = &threadEnded;
  control.flush = &flush;
  control.persistState = &persistState;
  control.release = &release;
}

VQ_TEST_EXPORT const char* vq_epl_get_plugin_name() { return "TestCppPlugin"; }

VQ_TEST_EXPORT uint64_t vq_epl_api_version() { return control.version; }

VQ_TEST_EXPORT void* vq_epl_initialize_plugin_TestCppPlugin(void* host) {
  // Kept for the methods that call back into the host, such as contextId and send.
  control.host = host;
  if (control.registerDuringInit) {
    vq_register_plugin_threadhandler(host, &control, &threadEnded, &release);
    vq_register_plugin_flushhandler(host, &control, &flush, &release);
    vq_register_plugin_persistentcallbacks(host, &control, &persistState, nullptr, &release);
    vq_register_plugin_eventhandler(host, &control, "testcppplugin.init", 0, &ignoreEvent, &release, false);
  }
  // The strings are globals that nothing changes later, so the pointers stay valid after this
  // call, and repeating it is harmless.
  methods[6].signature = tenIntegers.c_str();
  methods[7].signature = elevenIntegers.c_str();
  switch (control.table) {
    case kEndsAtOnce:
      return endsAtOnce;
    case kThenInvalid:
      return thenInvalid;
    case kNoTable:
      return nullptr;
    default:
      return methods;
  }
}

VQ_TEST_EXPORT void vq_epl_free_plugin_metadata_TestCppPlugin(void*) {}

#ifndef VQ_TEST_OMIT_CREATE
VQ_TEST_EXPORT void* vq_epl_create_plugin_TestCppPlugin() {
  // Leaves before the count, so a refused creation does not disturb the balance with destroy.
  if (control.failCreate) return nullptr;
  ++control.instances;
  return control.instanceToCreate != nullptr ? control.instanceToCreate : &control;
}
#endif

// Frees nothing, as the default instance is the static control record; instances returns to 0 once
// creations and destructions match.
VQ_TEST_EXPORT void vq_epl_destroy_plugin_TestCppPlugin(void*) { --control.instances; }

VQ_TEST_EXPORT bool vq_epl_call_function_TestCppPlugin(void*, void* wrapper,
                                                                                 trw_underlying_vector_t arguments,
                                                                                 trw_underlying_data_t* result) {
  // Wraps the engine's vector without taking it over, which is why lent must be released before it
  // goes out of scope; otherwise its destructor would free the engine's arguments.
  list_t lent = borrow(arguments);
  data_t out;
  const bool ok = reinterpret_cast<Method>(wrapper)(lent, out);
  lent.release();
  *result = out.release();
  // The result has been handed over on failure too, as it then holds the error text.
  return ok;
}
}
