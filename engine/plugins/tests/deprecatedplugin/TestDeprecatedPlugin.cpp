// A plug-in of the older C++ interface (eplplugin/VQ_Plugin.h) for the
// plug-in host's tests, built in variants by definitions:
//   TEST_VERSION=v          the version LibraryVersion and InitLibrary report
//   TEST_NO_LIBRARY_VERSION without LibraryVersion
//   TEST_INIT_RESULT=c      InitLibrary's result
//   TEST_SHUTDOWN_RESULT=c  ShutdownLibrary's result
//   TEST_CAPABILITIES=bits  with PluginGetCapabilities answering bits
//   TEST_GNU_UNIQUE         with a symbol that keeps the library mapped
//   TEST_JAVA_EXCEPTION     with a method throwing a Java exception's mirror
// Its methods exercise the values of a call: scalars, sequences of every
// kind through their element arrays and views, chunks, results left unset,
// a call of 17 arguments, and thrown failures.
#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <stdexcept>
#include <string>

#include "TestDeprecatedPluginControl.h"
#include "eplplugin/VQ_Plugin.h"
#ifdef TEST_JAVA_EXCEPTION
#include "javalink/JavaException.h"
#endif

#ifndef TEST_VERSION
#define TEST_VERSION 0x90000u
#endif
#ifndef TEST_INIT_RESULT
#define TEST_INIT_RESULT 0u
#endif
#ifndef TEST_SHUTDOWN_RESULT
#define TEST_SHUTDOWN_RESULT 0u
#endif

#define TEST_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

TestDeprecatedPluginControl control;

// A plug-in's opaque value: a number, copied and deleted through the
// engine.
class TestChunk : public VQ_Chunk {
 public:
  explicit TestChunk(int64_t n) : n(n) {}
  ~TestChunk() override { ++control.chunkDeletes; }
  VQ_Chunk* copy(const VQ_Context&) const override {
    ++control.chunkCopies;
    return new TestChunk(n);
  }
  int64_t n;
};

using Args = const VQ_TypeList&;

void doNothing(const VQ_Context&, Args, VQ_Type&, VQ_TypeDiscriminator) {}

void add(const VQ_Context&, Args args, VQ_Type& result, VQ_TypeDiscriminator) {
  result.integerValue(args[0].integerValue() + args[1].integerValue());
}

// The arguments weighted by their position, so that a lost or swapped one
// shows.
void weighted(const VQ_Context&, Args args, VQ_Type& result, VQ_TypeDiscriminator) {
  int64_t sum = 0;
  for (uint64_t i = 0; i < args.size(); ++i) sum += static_cast<int64_t>(i + 1) * args[i].integerValue();
  result.integerValue(sum);
}

void throwInt(const VQ_Context&, Args, VQ_Type&, VQ_TypeDiscriminator) { throw 7; }

void throwTyped(const VQ_Context&, Args args, VQ_Type&, VQ_TypeDiscriminator) {
  throw VQ_UserPluginException("Timeout", args[0].stringValue());
}

#ifdef TEST_JAVA_EXCEPTION
// Fails as code of the Java plug-in host does: a Java exception of the
// class named by its first argument, with no Java object behind it.
void throwJava(const VQ_Context&, Args args, VQ_Type&, VQ_TypeDiscriminator) {
  throw java::JavaException(args[1].stringValue(), args[0].stringValue(), {}, {});
}
#endif

void leaveUnset(const VQ_Context&, Args, VQ_Type&, VQ_TypeDiscriminator) {}

// Reads its float argument as an integer.
void wrongKind(const VQ_Context&, Args args, VQ_Type& result, VQ_TypeDiscriminator) {
  result.integerValue(args[0].integerValue());
}

// Doubles the integers from start on, through the typed array of a slice
// running to the end.
void doubleFrom(const VQ_Context&, Args args, VQ_Type&, VQ_TypeDiscriminator) {
  const uint64_t start = static_cast<uint64_t>(args[1].integerValue());
  int64_t* at = args[0].integerSequenceElements(start, ~uint64_t{0});
  for (uint64_t i = start; i < args[0].sequenceLength(); ++i) at[i - start] *= 2;
  args[0].releaseIntegerSequenceElements();
}

// The element at start of the slice (start, count): a count of -1 asks for
// the rest of the sequence.
void sliceAt(const VQ_Context&, Args args, VQ_Type& result, VQ_TypeDiscriminator) {
  const int64_t* at = args[0].integerSequenceElements(static_cast<uint64_t>(args[1].integerValue()),
                                                      static_cast<uint64_t>(args[2].integerValue()));
  result.integerValue(*at);
}

void elementAt(const VQ_Context&, Args args, VQ_Type& result, VQ_TypeDiscriminator) {
  result.integerValue(args[0].sequenceElement(static_cast<uint64_t>(args[1].integerValue())).integerValue());
}

// A new sequence of the floats halved, one NaN appended.
void halves(const VQ_Context&, Args args, VQ_Type& result, VQ_TypeDiscriminator) {
  const uint64_t n = args[0].sequenceLength();
  result.createSequence(VQ_FLOAT);
  result.setSequenceLength(n + 1);
  const double* in = args[0].floatSequenceElements(0, n);
  double* out = result.floatSequenceElements(0, n + 1);
  for (uint64_t i = 0; i < n; ++i) out[i] = in[i] / 2;
  out[n] = std::nan("");
  result.releaseFloatSequenceElements();
}

// Each decimal takes the bits of the next one, the last keeps its own.
void shiftDecimals(const VQ_Context&, Args args, VQ_Type&, VQ_TypeDiscriminator) {
  uint64_t* d = args[0].decimalSequenceElements(0, ~uint64_t{0});
  for (uint64_t i = 0; i + 1 < args[0].sequenceLength(); ++i) d[i] = d[i + 1];
  args[0].releaseDecimalSequenceElements();
}

void negate(const VQ_Context&, Args args, VQ_Type&, VQ_TypeDiscriminator) {
  bool* b = args[0].booleanSequenceElements(0, ~uint64_t{0});
  for (uint64_t i = 0; i < args[0].sequenceLength(); ++i) b[i] = !b[i];
  args[0].releaseBooleanSequenceElements();
}

// "a" becomes "A"; "b" is replaced by a text of equal content.
void upperA(const VQ_Context&, Args args, VQ_Type&, VQ_TypeDiscriminator) {
  static const char sameB[] = "b";
  const char** s = args[0].stringSequenceElements(0, ~uint64_t{0});
  for (uint64_t i = 0; i < args[0].sequenceLength(); ++i) {
    if (std::strcmp(s[i], "a") == 0) s[i] = "A";
    if (std::strcmp(s[i], "b") == 0) s[i] = sameB;
  }
  args[0].releaseStringSequenceElements();
}

void makeChunk(const VQ_Context&, Args args, VQ_Type& result, VQ_TypeDiscriminator) {
  delete result.chunkValue(new TestChunk(args[0].integerValue()));
}

void chunkValue(const VQ_Context&, Args args, VQ_Type& result, VQ_TypeDiscriminator) {
  const auto* chunk = static_cast<const TestChunk*>(args[0].chunkValue());
  result.integerValue(chunk == nullptr ? -1 : chunk->n);
}

void chunkSum(const VQ_Context&, Args args, VQ_Type& result, VQ_TypeDiscriminator) {
  VQ_Chunk* const* chunks = args[0].chunkSequenceElements(0, ~uint64_t{0});
  int64_t sum = 0;
  for (uint64_t i = 0; i < args[0].sequenceLength(); ++i)
    if (chunks[i] != nullptr) sum += static_cast<const TestChunk*>(chunks[i])->n;
  args[0].releaseChunkSequenceElements();
  result.integerValue(sum);
}

// With the same sequence passed as both arguments: holds an array and a
// view of element 3 through the first, shrinks it to 1 through the second,
// then writes every entry of the array and reads the view. "<length>
// <view refused>" comes back.
void shrinkWhileHeld(const VQ_Context&, Args args, VQ_Type& result, VQ_TypeDiscriminator) {
  int64_t* held = args[0].integerSequenceElements(0, ~uint64_t{0});
  const uint64_t before = args[0].sequenceLength();
  VQ_Type& view = args[0].sequenceElement(3);
  args[1].setSequenceLength(1);
  for (uint64_t i = 0; i < before; ++i) held[i] = 100 + static_cast<int64_t>(i);
  std::string refused = "no";
  try {
    view.integerValue(5);
  } catch (const VQ_BoundsException& e) {
    refused = e.what();
  }
  args[0].releaseIntegerSequenceElements();
  result.stringValue(std::to_string(args[0].sequenceLength()) + " " + refused);
}

// A handler of the plug-in's own: counts what it gets, throws for
// "EHEvent(13)", and with removeSelf unsubscribes itself from its first
// call.
class CountingHandler : public VQ_EventHandlerInterface {
 public:
  CountingHandler(VQ_ZavuvivivuInterface* engine, bool removeSelf) : engine_(engine), removeSelf_(removeSelf) {}
  void handleEvent(const VQ_Context&, const char* event, const char*) override {
    __atomic_add_fetch(&control.handled, 1, __ATOMIC_SEQ_CST);
    if (removeSelf_)
      if (auto me = self.lock()) engine_->unsubscribe(me);
    if (std::strcmp(event, "EHEvent(13)") == 0) throw std::runtime_error("unlucky");
  }
  std::weak_ptr<CountingHandler> self;

 private:
  VQ_ZavuvivivuInterface* engine_;
  bool removeSelf_;
};

// listen(channel, removeSelf): subscribes a new handler; the engine keeps it.
void listen(const VQ_Context& context, Args args, VQ_Type&, VQ_TypeDiscriminator) {
  auto handler = std::make_shared<CountingHandler>(context.getZavuvivivu(), args[1].booleanValue());
  handler->self = handler;
  context.getZavuvivivu()->subscribe(handler, {args[0].stringValue()});
}

// A sequence result read before the plug-in created it.
void lengthBeforeCreate(const VQ_Context&, Args, VQ_Type& result, VQ_TypeDiscriminator) {
  result.setSequenceLength(result.sequenceLength() + 1);
}

void resizeInteger(const VQ_Context&, Args args, VQ_Type&, VQ_TypeDiscriminator) { args[0].setSequenceLength(2); }

// Copies its string argument into its integer one.
void copyAcrossKinds(const VQ_Context&, Args args, VQ_Type&, VQ_TypeDiscriminator) { args[0].copyFrom(args[1]); }

const char* const kInteger[] = {"integer", "integer"};
const char* const kIntegerString[] = {"integer", "string"};
const char* const kStringBoolean[] = {"string", "boolean"};
const char* const kNestedChunks[] = {"sequence<sequence<chunk>>"};
const char* const kSeventeen[] = {"integer", "integer", "integer", "integer", "integer", "integer",
                                  "integer", "integer", "integer", "integer", "integer", "integer",
                                  "integer", "integer", "integer", "integer", "integer"};
const char* const kString[] = {"string"};
[[maybe_unused]] const char* const kTwoStrings[] = {"string", "string"};
const char* const kFloat[] = {"float"};
const char* const kIntegersAt[] = {"sequence<integer>", "integer", "integer"};
const char* const kFloats[] = {"sequence<float>"};
const char* const kDecimals[] = {"sequence<decimal>"};
const char* const kBooleans[] = {"sequence<boolean>"};
const char* const kStrings[] = {"sequence<string>"};
const char* const kChunk[] = {"chunk"};
const char* const kChunks[] = {"sequence<chunk>"};
const char* const kTwoIntegerSequences[] = {"sequence<integer>", "sequence<integer>"};

VQ_CppFunction methods[] = {
    {"add", &add, 2, kInteger, "integer"},
    {"nested", &doNothing, 1, kNestedChunks, "void"},
    {"weighted", &weighted, 17, kSeventeen, "integer"},
    {"throwInt", &throwInt, 0, nullptr, "integer"},
    {"throwTyped", &throwTyped, 1, kString, "void"},
#ifdef TEST_JAVA_EXCEPTION
    {"throwJava", &throwJava, 2, kTwoStrings, "void"},
#endif
    {"leaveUnset", &leaveUnset, 0, nullptr, "string"},
    {"leaveUnsetSequence", &leaveUnset, 0, nullptr, "sequence<integer>"},
    {"wrongKind", &wrongKind, 1, kFloat, "integer"},
    {"doubleFrom", &doubleFrom, 2, kIntegersAt, "void"},
    {"sliceAt", &sliceAt, 3, kIntegersAt, "integer"},
    {"elementAt", &elementAt, 2, kIntegersAt, "integer"},  // the first two,
    {"halves", &halves, 1, kFloats, "sequence<float>"},
    {"shiftDecimals", &shiftDecimals, 1, kDecimals, "void"},
    {"negate", &negate, 1, kBooleans, "void"},
    {"upperA", &upperA, 1, kStrings, "void"},
    {"makeChunk", &makeChunk, 1, kInteger, "chunk"},
    {"chunkValue", &chunkValue, 1, kChunk, "integer"},
    {"chunkSum", &chunkSum, 1, kChunks, "integer"},
    {"shrinkWhileHeld", &shrinkWhileHeld, 2, kTwoIntegerSequences, "string"},
    {"lengthBeforeCreate", &lengthBeforeCreate, 0, nullptr, "sequence<integer>"},
    {"resizeInteger", &resizeInteger, 1, kInteger, "void"},
    {"copyAcrossKinds", &copyAcrossKinds, 2, kIntegerString, "void"},
    {"listen", &listen, 2, kStringBoolean, "void"},
};

}  // namespace

#ifdef TEST_GNU_UNIQUE
// A static of an inline function with default visibility is a GNU UNIQUE
// symbol: the loader keeps the library mapped once it is loaded.
__attribute__((visibility("default"))) inline int& uniqueCounter() {
  static int counter = 0;
  return counter;
}
TEST_EXPORT int testdeprecated_unique() { return ++uniqueCounter(); }
#endif

TEST_EXPORT TestDeprecatedPluginControl* testdeprecated_control() { return &control; }

#ifndef TEST_NO_LIBRARY_VERSION
TEST_EXPORT VQ_ErrorCode LibraryVersion(const VQ_Context&, uint32_t* version) {
  *version = TEST_VERSION;
  return 0;
}
#endif

#ifdef TEST_CAPABILITIES
TEST_EXPORT uint32_t PluginGetCapabilities(const VQ_Context&) { return TEST_CAPABILITIES; }
#endif

TEST_EXPORT VQ_ErrorCode InitLibrary(const VQ_Context&, uint32_t* version, uint32_t* count, VQ_CppFunction** table) {
  ++control.inits;
  control.flushesBeforeInit = control.flushes;
  *version = TEST_VERSION;
  *count = sizeof methods / sizeof methods[0];
  *table = methods;
  return TEST_INIT_RESULT;
}

TEST_EXPORT VQ_ErrorCode ShutdownLibrary(const VQ_Context&) {
  ++control.shutdowns;
  return TEST_SHUTDOWN_RESULT;
}

TEST_EXPORT void ThreadEnded(const VQ_Context&) { __atomic_add_fetch(&control.threadEnds, 1, __ATOMIC_RELAXED); }

TEST_EXPORT void FlushQueues() { ++control.flushes; }
