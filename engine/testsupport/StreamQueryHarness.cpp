/*
 * Builds the types, actions and definitions that stream queries need, and feeds their input
 * streams. The constructor makes the owner first, since the outer action, the clauses and the
 * stream type are all made from it. Streams and their writers sit in two parallel vectors, so one
 * index i names both in flowOf, push and end.
 */
#include "testsupport/StreamQueryHarness.h"

#include <cmath>

#include "types/CodeSource.h"
#include "execution/MThread.h"
#include "streams/network/Flow.h"
#include "streams/network/FlowWriter.h"
#include "streams/network/Network.h"
#include "testsupport/FakeCallables.h"
#include "types/NameStore.h"
#include "types/ZavuvivivuAction.h"
#include "types/ZavuvivivuActionNested.h"
#include "types/ZavuvivivuMember.h"
#include "types/ZavuvivivuStream.h"
#include "types/ZavuvivivuStreamType.h"

namespace com::veloq::zavuvivivu::testsupport {

StreamQueryHarness::StreamQueryHarness(const std::string& name) {
  NameStore::makingBuiltins = false;
  integer = rootType("integer");
  NameStore::Locker locked;
  owner = new FakeType(name.c_str(), NameStore::root);
  owner->setSource(new CodeSource(CodeSource::VUZEZEZOVUVER, "/src/" + name + ".mon", "hash-of-" + name));
  vqtl::Vector<ZavuvivivuType*> types;
  vqtl::Vector<std::string> names;
  for (const char* parameter : {"a", "b"}) {
    types.add(integer);
    names.add(parameter);
  }
  outer = new ZavuvivivuAction(owner, "outer", nullptr, types, names, true, false);
  owner->addAction(outer);
  for (const char* local : {"l1", "l2", "l3"}) outer->addMember(new ZavuvivivuMember(local, integer));
  streamType = ZavuvivivuStreamType::getStreamType(integer, owner);
}

StreamQueryHarness::~StreamQueryHarness() {
  // The writers go first, while the streams still exist, and the owner goes after the streams
  // because their type was obtained for it.
  writers_.clear();
  for (ZavuvivivuStream* stream : streams_) stream->deepDelete();
  NameStore::Locker locked;
  delete owner;
}

ZavuvivivuActionNested* StreamQueryHarness::clause(const char* name, const std::vector<unsigned>& used,
                                                   uint32_t line) {
  NameStore::Locker locked;
  // The counter is shared by all clause names, so "retain", "retain" and "where" become retain1,
  // retain2 and where3.
  auto* nested = new ZavuvivivuActionNested(outer, std::string(name) + std::to_string(++clauses_), integer,
                                            ZavuvivivuAction::Param(integer, "item"), true);
  owner->addAction(nested);
  nested->firstLine = line;
  nested->usedLocals = vqtl::BitSet(nested->paramCount);
  for (unsigned slot : used) nested->usedLocals->set(slot, true);
  return nested;
}

esq::StreamQueryDefinition StreamQueryHarness::definition(unsigned inputs, uint16_t index) {
  esq::StreamQueryDefinition made;
  made.name = ":query" + std::to_string(index);
  for (unsigned i = 0; i < inputs; ++i) {
    esq::StreamQueryDefinition::Input input;
    input.itemType = integer;
    made.inputs.add(input);
  }
  made.streamType = streamType;
  // Runs once the inputs and stream type are filled in. Calls that leave index at 0 all give the
  // name ":query0".
  made.fixupParent(owner, index);
  return made;
}

ZavuvivivuValue StreamQueryHarness::stream(MThread& instance) {
  esq::Flow* flow = esq::Flow::make(instance, nullptr);
  // Held by pointer, so a writer attached to a flow keeps its address when the vector grows.
  writers_.push_back(std::make_unique<RecordingWriter>());
  writers_.back()->attach(*flow);
  streams_.push_back(ZavuvivivuStream::make(streamType, flow, ZavuvivivuObjectBase::nullArgs));
  return ZavuvivivuValue::fromObject(streams_.back());
}

ZavuvivivuValue StreamQueryHarness::endedStream() {
  // The null entry keeps the indexes in step: after stream, endedStream, stream, the last one is 2
  // in both vectors. Such a stream has no writer, so it must not be passed to push.
  writers_.push_back(nullptr);
  streams_.push_back(ZavuvivivuStream::make(streamType, nullptr, ZavuvivivuObjectBase::nullArgs));
  return ZavuvivivuValue::fromObject(streams_.back());
}

esq::Flow* StreamQueryHarness::flowOf(unsigned i) const { return esq::Flow::from(streams_.at(i)->flow); }

void StreamQueryHarness::push(MThread& instance, unsigned i, int64_t value) {
  esq::Network& network = *esq::Network::from(instance.createEsqNetwork());
  {
    // The inner block destroys the writer before the network runs, so the one-item lot is finished
    // by the time the pass starts.
    esq::Flow::NodeToFlow::Writer writer(*writers_.at(i), network);
    writer.append(ZavuvivivuValue::fromInt(value));
  }
  (void)network.run(instance, std::nan(""));
}

// Empties the slot without erasing it, so later streams keep their indexes. A second call does
// nothing, but push must not be used on i afterwards.
void StreamQueryHarness::end(unsigned i) { writers_.at(i).reset(); }

}  // namespace com::veloq::zavuvivivu::testsupport
