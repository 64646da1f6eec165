/*
 * Implements built-in methods of the chunk type, either by passing the call on to the
 * ZavuvivivuChunk in argument 0 or by making a new chunk. Each constructor hands the name, the
 * result type and the parameter types to ZavuvivivuMethod, and methodImplementation does the work.
 * Objects created here take their construction arguments from the calling MThread.
 */
#include "plugins/CMChunkMethods.h"

#include <string>

#include "execution/MThread.h"
#include "plugins/ZavuvivivuChunk.h"
#include "plugins/ZavuvivivuChunkType.h"
#include "plugins/ZavuvivivuPluginType.h"
#include "types/ZavuvivivuString.h"

namespace com::veloq::zavuvivivu {

namespace {

// An unchecked cast: argument 0 has to be a chunk, as the Receiver type list declares.
ZavuvivivuChunk* receiver(ZavuvivivuValue v) { return static_cast<ZavuvivivuChunk*>(v.o); }

// The parameter list of the instance methods: the receiver alone.
struct Receiver {
  // In the constructors below the array lives in a temporary, which ends once the ZavuvivivuMethod
  // constructor has returned.
  explicit Receiver(ZavuvivivuChunkType* owner) : types{owner} {}
  ZavuvivivuType* types[1];
};

}  // namespace

CMChunkClone::CMChunkClone(ZavuvivivuChunkType* owner)
    : ZavuvivivuMethod(owner, "clone", 1, owner, Receiver(owner).types, false, true, noEscapes, noEscapes, noEscapes,
                       false) {}

ZavuvivivuMethod::CallResult CMChunkClone::methodImplementation(MThread* instance, ZavuvivivuValue* args) {
  return {nullptr, ZavuvivivuValue::fromObject(receiver(args[0])->copyAcyclic(MThread::getCorrObjConsArgs(instance)))};
}

// A count of 0 goes with a null type list: there is no receiver yet, so the implementation leaves
// its arguments unread.
CMChunkCreate::CMChunkCreate(ZavuvivivuChunkType* owner)
    : ZavuvivivuMethod(owner, "::init::", 0, owner, nullptr, true, true, noEscapes, noEscapes, noEscapes, false) {}

ZavuvivivuMethod::CallResult CMChunkCreate::methodImplementation(MThread* instance, ZavuvivivuValue*) {
  return {nullptr, ZavuvivivuValue::fromObject(new ZavuvivivuChunk(MThread::getCorrObjConsArgs(instance)))};
}

CMChunkEmpty::CMChunkEmpty(ZavuvivivuChunkType* owner)
    : ZavuvivivuMethod(owner, "empty", 1, ZavuvivivuType::boolType, Receiver(owner).types, false, false, noEscapes,
                       noEscapes, noEscapes, false) {}

// Makes no object, so the thread is not used.
ZavuvivivuMethod::CallResult CMChunkEmpty::methodImplementation(MThread*, ZavuvivivuValue* args) {
  return {nullptr, ZavuvivivuValue::fromBool(!receiver(args[0])->isSet())};
}

CMChunkGetOwner::CMChunkGetOwner(ZavuvivivuChunkType* owner)
    : ZavuvivivuMethod(owner, "getOwner", 1, ZavuvivivuType::stringType, Receiver(owner).types, false, false,
                       noEscapes, noEscapes, noEscapes, false) {}

ZavuvivivuMethod::CallResult CMChunkGetOwner::methodImplementation(MThread* instance, ZavuvivivuValue* args) {
  // The owner may be null; the result is then a new string without text, not a null reference.
  ZavuvivivuPluginType* owner = receiver(args[0])->getPluginType();
  return {nullptr, ZavuvivivuValue::fromObject(ZavuvivivuString::create(
                       owner == nullptr ? std::string() : owner->getPluginName(), MThread::getCorrObjConsArgs(instance)))};
}

}  // namespace com::veloq::zavuvivivu
