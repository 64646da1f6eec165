// A C++ ROZ plug-in built on the header library epl_plugin.h alone, for the
// plug-in host's tests: generated and explicit signatures, "@", failing
// members, and the flush, persistence and thread-ended registrations its
// constructor makes.
#include <cstring>
#include <stdexcept>
#include <string>

#include "EplTestPluginControl.h"
#include "eplplugin/epl_plugin.h"

namespace epl = com::veloq::epl10_11_1;
using epl::custom_t;
using epl::data_t;
using epl::list_t;

namespace {

// One record for the whole library: handlers, constructor and destructor write it directly, and it
// has static storage, so counts made while an instance is torn down still have somewhere to go.
EplTestPluginControl control;

// Chunks: a number that only this plug-in reads.
struct Number {
  explicit Number(long value) : value(value) {}
  long value;
};

class FirstFlush : public epl::QueueFlushHandler {
 public:
  void flushAllQueues() override { ++control.flushes; }
};

// Refused: the engine deletes it while registration runs.
class SecondFlush : public epl::QueueFlushHandler {
 public:
  explicit SecondFlush(bool* registering) : registering_(registering) {}
  // Samples the constructor's flag at the moment of deletion: true means the registration call had
  // not yet returned.
  ~SecondFlush() override { control.secondFlushHandlerDeletedInCall = *registering_; }

 private:
  // Points at a local variable of the plug-in's constructor, so this handler must be destroyed
  // before that constructor returns.
  bool* registering_;
};

class ThreadEnds : public epl::ThreadEndedHandler {
 public:
  // Threads may end at the same time, so the increment is atomic; relaxed order is enough because
  // the count guards no other data.
  void threadEnded() override { __atomic_add_fetch(&control.threadEnds, 1, __ATOMIC_RELAXED); }
};

class Callbacks : public epl::PersistentCallbacks<Callbacks, Number> {
 public:
  uint64_t getChunkObjectID(const custom_t<Number>& chunk) const override {
    // The id is the number itself: chunks of equal value share an id, and a negative value wraps,
    // -1 becoming 2^64 - 1.
    return static_cast<uint64_t>(chunk->value);
  }
  // Only counts the call; the changed and deleted ranges are left unread and nothing is stored.
  void persistState(Number**, Number**, uint64_t*, uint64_t*) override { ++control.persistStates; }
};

}  // namespace

class EplTestPlugin : public epl::EPLPlugin<EplTestPlugin> {
 public:
  EplTestPlugin() : EPLPlugin("EplTestPlugin") {
    ++control.instances;
    zavuvivivu.registerQueueFlushHandler(new FirstFlush());
    // Must be set before the handler is built and cleared only after the try block, since the
    // handler's destructor reads it through the pointer.
    bool registering = true;
    try {
      zavuvivivu.registerQueueFlushHandler(new SecondFlush(&registering));
    } catch (const std::exception& e) {
      // Copies at most 127 characters; the last byte keeps its initial zero, so a longer message
      // is cut but still terminated.
      std::strncpy(control.secondFlushRegistration, e.what(), sizeof control.secondFlushRegistration - 1);
    }
    registering = false;
    zavuvivivu.registerThreadEndedHandler(new ThreadEnds());
    zavuvivivu.registerPersistentCallbacks(new Callbacks());
  }
  ~EplTestPlugin() { --control.instances; }

  long add(long a, long b) { return a + b; }
  long lengths(const char* a, const char* b) { return static_cast<long>(std::strlen(a) + std::strlen(b)); }
  void nothing() {}
  double half(double x) { return x / 2; }
  bool isEmpty(const char* text) { return *text == '\0'; }
  std::string greet(const char* name) { return std::string("hello ") + name; }
  custom_t<Number> makeChunk(long value) { return custom_t<Number>(new Number(value)); }
  long chunkValue(const custom_t<Number>& chunk) { return chunk->value; }
  // The kind of the element as the engine handed it (10: a lent string).
  long kindOf(const data_t& value) { return static_cast<long>(value.type()); }
  long refuse(const char* why) { throw std::runtime_error(std::string("refused: ") + why); }
  // An int does not derive from std::exception, so a handler for that type alone would not catch
  // it.
  long throwInt() { throw 42; }
  long contextId() { return static_cast<long>(zavuvivivu.getContextId()); }
  // True comes back only if the check returns normally; an exception from it passes straight to
  // the caller.
  bool checkVersion(const char* version) {
    zavuvivivu.checkZavuvivivuVersion(version);
    return true;
  }

  static void initialize(epl::MethodData<EplTestPlugin>& methods) {
    methods.add<&EplTestPlugin::add>("add");
    methods.add<&EplTestPlugin::lengths>("lengths");
    methods.add<&EplTestPlugin::nothing>("nothing");
    methods.add<&EplTestPlugin::half>("half");
    methods.add<&EplTestPlugin::isEmpty>("isEmpty");
    methods.add<&EplTestPlugin::greet>("greet");
    methods.add<&EplTestPlugin::makeChunk>("makeChunk");
    methods.add<&EplTestPlugin::chunkValue>("chunkValue");
    methods.add<&EplTestPlugin::kindOf>("kindOf", "action<string> returns integer");
    // The same member as "kindOf"; only the "@" differs, so the two results show how it changes
    // the element handed over.
    methods.add<&EplTestPlugin::kindOf>("kindOfLent", "action<string> returns integer@");
    // One argument where the member function reads two.
    methods.add<&EplTestPlugin::lengths>("lengthsOfOne", "action<string> returns integer");
    methods.add<&EplTestPlugin::refuse>("refuse");
    methods.add<&EplTestPlugin::throwInt>("throwInt");
    methods.add<&EplTestPlugin::contextId>("contextId", true);
    methods.add<&EplTestPlugin::checkVersion>("checkVersion");
  }
};

VQ_DECLARE_EPL_PLUGIN(EplTestPlugin)

extern "C" __attribute__((visibility("default"))) EplTestPluginControl* epltestplugin_control() { return &control; }
