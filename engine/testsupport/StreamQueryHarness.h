// testsupport::StreamQueryHarness: what the tests of the network builder and
// of query creation make stream queries of: an owning type with a source
// file and an outer action (parameters "a" and "b", locals "l1" to "l3"),
// clause actions nested in it standing for a query's clauses, definitions
// attached to the owner, and input stream values of a monitor instance,
// each bound to a new flow with a writer end of the harness's own to push
// items through.
//
//   StreamQueryHarness queries("builderTest");
//   StreamQueryDefinition definition = queries.definition(1);
//   definition.inputs[0].retainAction = queries.clause("retain");
//   ZavuvivivuValue in[] = {queries.stream(instance)};
//   queries.push(instance, 0, 7);   // item 7 into the first stream's flow
//
// Streams are deleted with the harness, the owner (and its actions and
// types) last.
//
// Thread safety: none; used on the test's thread.
#ifndef VQENGINE_TESTSUPPORT_STREAMQUERYHARNESS_H
#define VQENGINE_TESTSUPPORT_STREAMQUERYHARNESS_H

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "definitions/StreamQueryDefinition.h"
#include "testsupport/FakeNamedObjects.h"
#include "testsupport/StreamTestEnds.h"
#include "runtime/ZavuvivivuValue.h"

namespace com::veloq::zavuvivivu {
class MThread;
class ZavuvivivuAction;
class ZavuvivivuActionNested;
class ZavuvivivuStream;
class ZavuvivivuStreamType;
}  // namespace com::veloq::zavuvivivu

namespace com::veloq::zavuvivivu::testsupport {

class StreamQueryHarness {
 public:
  explicit StreamQueryHarness(const std::string& name);
  ~StreamQueryHarness();
  StreamQueryHarness(const StreamQueryHarness&) = delete;
  StreamQueryHarness& operator=(const StreamQueryHarness&) = delete;

  // A clause action of one integer item parameter that reads the outer
  // slots in used, starting at line.
  ZavuvivivuActionNested* clause(const char* name, const std::vector<unsigned>& used = {}, uint32_t line = 1);
  // A definition of the owner with inputs inputs (no clause, no window),
  // named after the owner and index.
  esq::StreamQueryDefinition definition(unsigned inputs, uint16_t index = 0);

  // A stream value of instance on a new flow, which the harness writes.
  ZavuvivivuValue stream(MThread& instance);
  // A stream value bound to no flow, as an ended stream is.
  ZavuvivivuValue endedStream();
  // The flow of stream i, counting in the order made (null once it went).
  esq::Flow* flowOf(unsigned i) const;
  // Writes value into stream i's flow (made by stream) and runs
  // instance's network.
  void push(MThread& instance, unsigned i, int64_t value);
  // Stream i's writer goes: its flow ends, and the queries over it with it.
  void end(unsigned i);

  FakeType* owner = nullptr;
  ZavuvivivuAction* outer = nullptr;
  ZavuvivivuType* integer = nullptr;
  ZavuvivivuStreamType* streamType = nullptr;

 private:
  std::vector<ZavuvivivuStream*> streams_;
  std::vector<std::unique_ptr<RecordingWriter>> writers_;
  unsigned clauses_ = 0;
};

}  // namespace com::veloq::zavuvivivu::testsupport

#endif
