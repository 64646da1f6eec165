#include "plugins/PluginCFunctions.h"

#include <cstddef>
#include <cstdlib>
#include <exception>
#include <string>
#include <utility>
#include <vector>

#include "plugins/PluginContext.h"
#include "plugins/PluginType.h"
#include "plugins/PluginZavuvivivuImplementation.h"
#include "plugins/TrackingStructure.h"
#include "plugins/VQ_PluginChunk_Internal.h"
#include "plugins/ZavuvivivuChunk.h"

namespace com::veloq::zavuvivivu {

// --- the saved-exception slot ---

namespace {

struct Slot {
  std::string message;
  uint32_t kind = SavedException::kPlugin;
  bool held = false;
};

Slot& slot() {
  thread_local Slot s;
  return s;
}

}  // namespace

void SavedException::store(uint32_t kind, const char* message) {
  Slot& s = slot();
  s.message = message == nullptr ? "" : message;
  s.kind = kind;
  s.held = true;
}

bool SavedException::held() { return slot().held; }

uint32_t SavedException::kind() { return slot().kind; }

const char* SavedException::message() {
  Slot& s = slot();
  return s.held ? s.message.c_str() : "";
}

void SavedException::clear() {
  Slot& s = slot();
  s.held = false;
  s.message.clear();
}

namespace {

// Runs step; a failure goes into the slot. Whether step completed.
template <typename Step>
bool capture(Step&& step) noexcept {
  try {
    step();
    return true;
  } catch (const VQ_BoundsException& e) {
    SavedException::store(SavedException::kBounds, e.what());
  } catch (const VQ_TypeException& e) {
    SavedException::store(SavedException::kType, e.what());
  } catch (const std::exception& e) {
    SavedException::store(SavedException::kPlugin, e.what());
  } catch (...) {
    SavedException::store(SavedException::kPlugin, "Unknown failure in the plug-in host");
  }
  return false;
}

// The result of read, or R's neutral value when it fails.
template <typename Read>
auto captured(Read&& read) noexcept -> decltype(read()) {
  using R = decltype(read());
  R result{};
  capture([&] { result = read(); });
  return result;
}

PluginTypeStubState& stateOf(const VQ_PluginType_Stubs* handle) {
  if (handle == nullptr || handle->engine == nullptr) throw VQ_TypeException("Null value handle");
  return *static_cast<PluginTypeStubState*>(handle->engine);
}

PluginType& valueOf(const VQ_PluginType_Stubs* handle) { return *stateOf(handle).value; }

TrackingStructure& scopeOf(const VQ_PluginContext_Stubs* handle) {
  TrackingStructure* scope = TrackingStructure::of(handle);
  if (scope == nullptr) throw VQ_PluginException("Null context handle");
  return *scope;
}

plugin::PluginZavuvivivuImplementation& engineOf(const VQ_PluginZavuvivivuInterface_Stubs* handle) {
  if (handle == nullptr || handle->engine == nullptr) throw VQ_PluginException("Null engine handle");
  return *static_cast<plugin::PluginZavuvivivuImplementation*>(handle->engine);
}

VQ_PluginChunk_Internal& chunkOf(const VQ_PluginChunk_Stubs* handle) {
  VQ_PluginChunk_Internal* chunk = VQ_PluginChunk_Internal::of(handle);
  if (chunk == nullptr) throw VQ_TypeException("Null chunk handle");
  return *chunk;
}

const char* requireText(const char* text) {
  if (text == nullptr) throw VQ_PluginException("Null event text");
  return text;
}

// The C chunk that chunk is when the calling plug-in may see it; else
// VQ_TypeException.
VQ_PluginChunk_Internal* visibleChunk(VQ_Chunk* chunk, const PluginType& value) {
  auto* made = dynamic_cast<VQ_PluginChunk_Internal*>(chunk);
  if (made == nullptr) throw VQ_TypeException("Chunk was not created through the C plugin interface");
  if (made->getOwner() != value.getContext().getPluginType())
    throw VQ_TypeException("Chunks passed between different plugins");
  return made;
}

// --- the element buffers of a value record ---

void releaseHandleArray(PluginTypeStubState& state) {
  for (uint64_t i = 0; i < state.elementHandleCount; ++i) destroyValueHandle(state.elementHandleArray[i]);
  delete[] state.elementHandleArray;
  state.elementHandleArray = nullptr;
  state.elementHandleCount = 0;
}

void releaseChunkBuffer(PluginTypeStubState& state) {
  state.value->releaseChunkSequenceElements();
  delete[] static_cast<VQ_PluginChunk_Stubs**>(state.elementBuffer);
  state.elementBuffer = nullptr;
  state.elementBufferCount = 0;
}

void releaseBooleanBuffer(PluginTypeStubState& state) {
  if (state.elementBuffer != nullptr) {
    auto* bytes = static_cast<uint8_t*>(state.elementBuffer);
    bool* values = state.value->booleanSequenceElements(0, 0);
    for (uint64_t i = 0; i < state.elementBufferCount; ++i) values[i] = bytes[i] != 0;
    delete[] bytes;
    state.elementBuffer = nullptr;
    state.elementBufferCount = 0;
  }
  state.value->releaseBooleanSequenceElements();
}

void destroyElementHandles(PluginTypeStubState& state) {
  std::vector<std::pair<uint32_t, VQ_PluginType_Stubs*>> held;
  for (auto& entry : state.elementHandles) held.emplace_back(entry.key, entry.value);
  for (const auto& [index, handle] : held) {
    state.elementHandles.remove(index);
    destroyValueHandle(handle);
  }
}

// --- context functions ---

uint32_t context_version(const VQ_PluginContext_Stubs*) { return PluginContext::PluginAPIVersion; }

VQ_PluginChunk_Stubs* context_createChunk(const VQ_PluginContext_Stubs* context,
                                          const VQ_PluginChunk_Callbacks* callbacks, void* userData) {
  return captured([&]() -> VQ_PluginChunk_Stubs* {
    TrackingStructure& scope = scopeOf(context);
    if (callbacks == nullptr) throw VQ_PluginException("Null chunk callbacks");
    return (new VQ_PluginChunk_Internal(scope.context->getPluginType(), *callbacks, userData))->handle();
  });
}

void context_deleteChunk(const VQ_PluginContext_Stubs*, VQ_PluginChunk_Stubs* chunk) {
  capture([&] {
    VQ_PluginChunk_Internal* made = VQ_PluginChunk_Internal::of(chunk);
    if (made == nullptr) return;
    // A chunk value owns it now and will delete it itself.
    if (made->isHeld()) throw VQ_PluginException("Cannot delete a chunk that a chunk value holds");
    delete made;
  });
}

uint8_t context_checkException(const VQ_PluginContext_Stubs*) { return SavedException::held() ? 1 : 0; }

uint32_t context_getExceptionType(const VQ_PluginContext_Stubs*) { return SavedException::kind(); }

const char* context_getExceptionMessage(const VQ_PluginContext_Stubs*) { return SavedException::message(); }

void context_clearException(const VQ_PluginContext_Stubs*) { SavedException::clear(); }

VQ_PluginZavuvivivuInterface_Stubs* context_getZavuvivivu(const VQ_PluginContext_Stubs* context) {
  return captured([&] { return scopeOf(context).engineHandle; });
}

void context_char8free(char* text) { std::free(text); }

uint64_t context_getContextId(const VQ_PluginContext_Stubs* context) {
  return captured([&] { return scopeOf(context).context->getContextId(); });
}

// --- chunk functions ---

void* chunk_getUserData(const VQ_PluginChunk_Stubs* chunk) {
  return captured([&] { return chunkOf(chunk).getUserData(); });
}

void chunk_setUserData(VQ_PluginChunk_Stubs* chunk, void* userData) {
  capture([&] { chunkOf(chunk).setUserData(userData); });
}

// --- argument list functions ---

const PluginTypeListState& listOf(const VQ_PluginTypeList_Stubs* list) {
  if (list == nullptr || list->engine == nullptr) throw VQ_TypeException("Null argument list handle");
  return *static_cast<const PluginTypeListState*>(list->engine);
}

uint64_t list_getSize(const VQ_PluginTypeList_Stubs* list) {
  return captured([&] { return listOf(list).size; });
}

uint8_t list_isEmpty(const VQ_PluginTypeList_Stubs* list) {
  return captured([&]() -> uint8_t { return listOf(list).size == 0 ? 1 : 0; });
}

VQ_PluginType_Stubs* list_getElement(const VQ_PluginTypeList_Stubs* list, uint32_t index) {
  return captured([&] {
    const PluginTypeListState& arguments = listOf(list);
    if (index >= arguments.size) throw VQ_BoundsException("Argument index must be < argument count");
    return arguments.handles[index];
  });
}

// --- engine interface functions ---

void engine_sendEvent(const VQ_PluginZavuvivivuInterface_Stubs* engine, const char* text) {
  capture([&] { engineOf(engine).sendEvent(requireText(text)); });
}

void engine_sendEventTo(const VQ_PluginZavuvivivuInterface_Stubs* engine, const char* text, uint64_t targetId,
                        uint64_t sourceId) {
  capture([&] { engineOf(engine).sendEventTo(requireText(text), targetId, sourceId); });
}

// --- value functions ---

VQ_TypeDiscriminator type_getDiscriminator(const VQ_PluginType_Stubs* value) {
  return captured([&] { return valueOf(value).discriminator(); });
}

VQ_PluginChunk_Stubs* type_getChunkValue(const VQ_PluginType_Stubs* value) {
  return captured([&]() -> VQ_PluginChunk_Stubs* {
    PluginType& v = valueOf(value);
    ZavuvivivuChunk* held = v.chunkObject();
    if (held == nullptr || !held->isSet()) return nullptr;
    return visibleChunk(held->getChunk(), v)->handle();
  });
}

void type_setChunkValue(VQ_PluginType_Stubs* value, VQ_PluginChunk_Stubs* chunk) {
  capture([&] {
    PluginType& v = valueOf(value);
    VQ_PluginChunk_Internal* made = nullptr;
    if (chunk != nullptr) {
      made = VQ_PluginChunk_Internal::of(chunk);
      if (made == nullptr) throw VQ_TypeException("Chunk was not created through the C plugin interface");
      // Two chunk values owning one chunk would delete it twice.
      if (made->isHeld()) throw VQ_TypeException("Chunk is already held by a chunk value");
    }
    VQ_Chunk* before = v.chunkValue(made);
    if (made != nullptr) made->setHeld(true);
    delete before;
  });
}

int64_t type_getIntegerValue(const VQ_PluginType_Stubs* value) {
  return captured([&] { return valueOf(value).integerValue(); });
}

void type_setIntegerValue(VQ_PluginType_Stubs* value, int64_t integer) {
  capture([&] { valueOf(value).integerValue(integer); });
}

double type_getFloatValue(const VQ_PluginType_Stubs* value) {
  return captured([&] { return valueOf(value).floatValue(); });
}

void type_setFloatValue(VQ_PluginType_Stubs* value, double number) {
  capture([&] { valueOf(value).floatValue(number); });
}

uint64_t type_getDecimalValue(const VQ_PluginType_Stubs* value) {
  return captured([&] { return valueOf(value).decimalValue(); });
}

void type_setDecimalValue(VQ_PluginType_Stubs* value, uint64_t decimal) {
  capture([&] { valueOf(value).decimalValue(decimal); });
}

uint8_t type_getBooleanValue(const VQ_PluginType_Stubs* value) {
  return captured([&]() -> uint8_t { return valueOf(value).booleanValue() ? 1 : 0; });
}

void type_setBooleanValue(VQ_PluginType_Stubs* value, uint8_t boolean) {
  capture([&] { valueOf(value).booleanValue(boolean != 0); });
}

const char* type_getStringValue(const VQ_PluginType_Stubs* value) {
  return captured([&] { return valueOf(value).stringValue(); });
}

void type_setStringValue(VQ_PluginType_Stubs* value, const char* text) {
  capture([&] { valueOf(value).stringValue(text); });
}

uint64_t type_getSequenceLength(const VQ_PluginType_Stubs* value) {
  return captured([&] { return valueOf(value).sequenceLength(); });
}

void type_setSequenceLength(VQ_PluginType_Stubs* value, uint32_t length) {
  capture([&] {
    PluginTypeStubState& state = stateOf(value);
    // A typed array taken before would be written back over the new length.
    if (state.elementHandleArray != nullptr || state.elementBuffer != nullptr || state.value->holdsElementArray())
      throw VQ_TypeException("Cannot set sequence length while holding an element array");
    state.value->sequenceLength();  // the kind checked before any handle goes
    // The element handles stand for element objects that the resize ends.
    destroyElementHandles(state);
    state.value->setSequenceLength(length);
  });
}

VQ_TypeDiscriminator type_getSequenceType(const VQ_PluginType_Stubs* value) {
  return captured([&] { return valueOf(value).sequenceType(); });
}

void type_createSequence(VQ_PluginType_Stubs* value, VQ_TypeDiscriminator kind) {
  capture([&] { valueOf(value).createSequence(kind); });
}

VQ_PluginType_Stubs* type_getSequenceElement(const VQ_PluginType_Stubs* value, uint32_t index) {
  return captured([&] {
    PluginTypeStubState& state = stateOf(value);
    auto& element = static_cast<PluginType&>(state.value->sequenceElement(index));
    if (auto found = state.elementHandles.find(index)) return found.value();
    VQ_PluginType_Stubs* handle = makeValueHandle(&element);
    state.elementHandles.add(handle, index);
    return handle;
  });
}

void type_copyFrom(VQ_PluginType_Stubs* value, const VQ_PluginType_Stubs* source) {
  capture([&] { valueOf(value).copyFrom(valueOf(source)); });
}

VQ_PluginType_Stubs** type_getSequenceElements(const VQ_PluginType_Stubs* value, uint32_t start, uint32_t count) {
  return captured([&] {
    PluginTypeStubState& state = stateOf(value);
    VQ_Type** elements = state.value->sequenceElements(start, count) - start;
    if (state.elementHandleArray == nullptr) {
      const uint64_t n = state.value->sequenceLength();
      state.elementHandleArray = new VQ_PluginType_Stubs*[n + 1];
      for (uint64_t i = 0; i < n; ++i) state.elementHandleArray[i] = makeValueHandle(static_cast<PluginType*>(elements[i]));
      state.elementHandleCount = n;
    }
    return state.elementHandleArray + start;
  });
}

void type_releaseSequenceElements(const VQ_PluginType_Stubs* value) {
  capture([&] {
    PluginTypeStubState& state = stateOf(value);
    state.value->sequenceLength();  // the kind checked
    releaseHandleArray(state);
    state.value->releaseSequenceElements();
  });
}

VQ_PluginChunk_Stubs** type_getChunkSequenceElements(const VQ_PluginType_Stubs* value, uint32_t start,
                                                     uint32_t count) {
  std::string refused;
  auto* handles = captured([&] {
    PluginTypeStubState& state = stateOf(value);
    VQ_Chunk** chunks = state.value->chunkSequenceElements(start, count) - start;
    if (state.elementBuffer == nullptr) {
      const uint64_t n = state.value->sequenceLength();
      auto* made = new VQ_PluginChunk_Stubs*[n + 1];
      for (uint64_t i = 0; i < n; ++i) {
        made[i] = nullptr;
        if (chunks[i] == nullptr) continue;
        try {
          made[i] = visibleChunk(chunks[i], *state.value)->handle();
        } catch (const VQ_TypeException& e) {
          refused = e.what();  // its entry stays null; the others are given
        }
      }
      state.elementBuffer = made;
      state.elementBufferCount = n;
    }
    return static_cast<VQ_PluginChunk_Stubs**>(state.elementBuffer) + start;
  });
  if (!refused.empty()) SavedException::store(SavedException::kType, refused.c_str());
  return handles;
}

void type_releaseChunkSequenceElements(const VQ_PluginType_Stubs* value) {
  capture([&] { releaseChunkBuffer(stateOf(value)); });
}

int64_t* type_getIntegerSequenceElements(const VQ_PluginType_Stubs* value, uint32_t start, uint32_t count) {
  return captured([&] { return valueOf(value).integerSequenceElements(start, count); });
}

void type_releaseIntegerSequenceElements(const VQ_PluginType_Stubs* value) {
  capture([&] { valueOf(value).releaseIntegerSequenceElements(); });
}

double* type_getFloatSequenceElements(const VQ_PluginType_Stubs* value, uint32_t start, uint32_t count) {
  return captured([&] { return valueOf(value).floatSequenceElements(start, count); });
}

void type_releaseFloatSequenceElements(const VQ_PluginType_Stubs* value) {
  capture([&] { valueOf(value).releaseFloatSequenceElements(); });
}

uint64_t* type_getDecimalSequenceElements(const VQ_PluginType_Stubs* value, uint32_t start, uint32_t count) {
  return captured([&] { return valueOf(value).decimalSequenceElements(start, count); });
}

void type_releaseDecimalSequenceElements(const VQ_PluginType_Stubs* value) {
  capture([&] { valueOf(value).releaseDecimalSequenceElements(); });
}

uint8_t* type_getBooleanSequenceElements(const VQ_PluginType_Stubs* value, uint32_t start, uint32_t count) {
  return captured([&] {
    PluginTypeStubState& state = stateOf(value);
    const bool* values = state.value->booleanSequenceElements(start, count) - start;
    if (state.elementBuffer == nullptr) {
      const uint64_t n = state.value->sequenceLength();
      auto* bytes = new uint8_t[n + 1];
      for (uint64_t i = 0; i < n; ++i) bytes[i] = values[i] ? 1 : 0;
      state.elementBuffer = bytes;
      state.elementBufferCount = n;
    }
    return static_cast<uint8_t*>(state.elementBuffer) + start;
  });
}

void type_releaseBooleanSequenceElements(const VQ_PluginType_Stubs* value) {
  capture([&] { releaseBooleanBuffer(stateOf(value)); });
}

const char** type_getStringSequenceElements(const VQ_PluginType_Stubs* value, uint32_t start, uint32_t count) {
  return captured([&] { return valueOf(value).stringSequenceElements(start, count); });
}

void type_releaseStringSequenceElements(const VQ_PluginType_Stubs* value) {
  capture([&] { valueOf(value).releaseStringSequenceElements(); });
}

}  // namespace

// --- the tables, in the order of the binary interface ---

const VQ_PluginContext_Functions pluginContext_Functions = {
    context_version,          context_createChunk,         context_deleteChunk,    context_checkException,
    context_getExceptionType, context_getExceptionMessage, context_clearException, context_getZavuvivivu,
    context_char8free,        context_getContextId,
};

const VQ_PluginChunk_Functions pluginChunk_Functions = {chunk_getUserData, chunk_setUserData};

const VQ_PluginTypeList_Functions pluginTypeList_Functions = {list_getSize, list_isEmpty, list_getElement};

const VQ_PluginZavuvivivuInterface_Functions pluginZavuvivivuInterface_Functions = {engine_sendEvent,
                                                                                     engine_sendEventTo};

const VQ_PluginType_Functions pluginType_Functions = {
    type_getDiscriminator,
    type_getChunkValue,
    type_setChunkValue,
    type_getIntegerValue,
    type_setIntegerValue,
    type_getFloatValue,
    type_setFloatValue,
    type_getDecimalValue,
    type_setDecimalValue,
    type_getBooleanValue,
    type_setBooleanValue,
    type_getStringValue,
    type_setStringValue,
    type_getSequenceLength,
    type_setSequenceLength,
    type_getSequenceType,
    type_createSequence,
    type_getSequenceElement,
    type_copyFrom,
    type_getSequenceElements,
    type_releaseSequenceElements,
    type_getChunkSequenceElements,
    type_releaseChunkSequenceElements,
    type_getIntegerSequenceElements,
    type_releaseIntegerSequenceElements,
    type_getFloatSequenceElements,
    type_releaseFloatSequenceElements,
    type_getDecimalSequenceElements,
    type_releaseDecimalSequenceElements,
    type_getBooleanSequenceElements,
    type_releaseBooleanSequenceElements,
    type_getStringSequenceElements,
    type_releaseStringSequenceElements,
};

// --- value handles ---

VQ_PluginType_Stubs* makeValueHandle(PluginType* value) {
  return new VQ_PluginType_Stubs{new PluginTypeStubState(value), &pluginType_Functions};
}

namespace {

// Everything a value record holds, let go in the order of destruction.
void releaseState(PluginTypeStubState& state) {
  if (state.elementHandles.size() != 0) destroyElementHandles(state);
  if (state.elementHandleArray != nullptr) {
    releaseHandleArray(state);
    capture([&state] { state.value->releaseSequenceElements(); });
  }
  if (state.elementBuffer != nullptr) {
    capture([&state] {
      if (state.value->sequenceType() == VQ_CHUNK) {
        releaseChunkBuffer(state);
      } else {
        releaseBooleanBuffer(state);
      }
    });
  }
}

}  // namespace

void destroyValueHandle(VQ_PluginType_Stubs* handle) {
  if (handle == nullptr) return;
  auto* state = static_cast<PluginTypeStubState*>(handle->engine);
  releaseState(*state);
  delete state;
  delete handle;
}

ValueHandle::~ValueHandle() { releaseState(state_); }

// The records cross to plug-ins compiled on their own: their layout is the
// binary interface.
static_assert(sizeof(VQ_TypeDiscriminator) == 4);
static_assert(sizeof(VQ_PluginContext_Stubs) == 16 && offsetof(VQ_PluginContext_Stubs, functions) == 8);
static_assert(sizeof(VQ_PluginTypeList_Stubs) == 16 && offsetof(VQ_PluginTypeList_Stubs, functions) == 8);
static_assert(sizeof(VQ_PluginType_Stubs) == 16 && offsetof(VQ_PluginType_Stubs, functions) == 8);
static_assert(sizeof(VQ_PluginZavuvivivuInterface_Stubs) == 16 &&
              offsetof(VQ_PluginZavuvivivuInterface_Stubs, functions) == 8);
static_assert(sizeof(VQ_PluginChunk_Stubs) == 24 && offsetof(VQ_PluginChunk_Stubs, functions) == 8 &&
              offsetof(VQ_PluginChunk_Stubs, callbacks) == 16);
static_assert(sizeof(VQ_PluginChunk_Callbacks) == 16 && offsetof(VQ_PluginChunk_Callbacks, copyChunk) == 8);
static_assert(sizeof(VQ_Function) == 40 && offsetof(VQ_Function, function) == 8 &&
              offsetof(VQ_Function, paramCount) == 16 && offsetof(VQ_Function, paramTypes) == 24 &&
              offsetof(VQ_Function, returnType) == 32);
static_assert(sizeof(VQ_PluginContext_Functions) == 10 * sizeof(void*));
static_assert(sizeof(VQ_PluginChunk_Functions) == 2 * sizeof(void*));
static_assert(sizeof(VQ_PluginType_Functions) == 33 * sizeof(void*));
static_assert(sizeof(VQ_PluginTypeList_Functions) == 3 * sizeof(void*));
static_assert(sizeof(VQ_PluginZavuvivivuInterface_Functions) == 2 * sizeof(void*));
static_assert(offsetof(VQ_PluginContext_Functions, getContextId) == 9 * sizeof(void*));
static_assert(offsetof(VQ_PluginType_Functions, copyFrom) == 18 * sizeof(void*));
static_assert(offsetof(VQ_PluginType_Functions, releaseStringSequenceElements) == 32 * sizeof(void*));
static_assert(offsetof(VQ_PluginTypeList_Functions, getElement) == 2 * sizeof(void*));
static_assert(offsetof(VQ_PluginZavuvivivuInterface_Functions, sendEventTo) == sizeof(void*));

}  // namespace com::veloq::zavuvivivu
