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

uint32_t pluginContext_version(const VQ_PluginContext_Stubs*) { return PluginContext::PluginAPIVersion; }

VQ_PluginChunk_Stubs* pluginContext_createChunk(const VQ_PluginContext_Stubs* context,
                                          const VQ_PluginChunk_Callbacks* callbacks, void* userData) {
  return captured([&]() -> VQ_PluginChunk_Stubs* {
    TrackingStructure& scope = scopeOf(context);
    if (callbacks == nullptr) throw VQ_PluginException("Null chunk callbacks");
    return (new VQ_PluginChunk_Internal(scope.context->getPluginType(), *callbacks, userData))->handle();
  });
}

void pluginContext_deleteChunk(const VQ_PluginContext_Stubs*, VQ_PluginChunk_Stubs* chunk) {
  capture([&] {
    VQ_PluginChunk_Internal* made = VQ_PluginChunk_Internal::of(chunk);
    if (made == nullptr) return;
    // A chunk value owns it now and will delete it itself.
    if (made->isHeld()) throw VQ_PluginException("Cannot delete a chunk that a chunk value holds");
    delete made;
  });
}

uint8_t pluginContext_checkException(const VQ_PluginContext_Stubs*) { return SavedException::held() ? 1 : 0; }

uint32_t pluginContext_getExceptionType(const VQ_PluginContext_Stubs*) { return SavedException::kind(); }

const char* pluginContext_getExceptionMessage(const VQ_PluginContext_Stubs*) { return SavedException::message(); }

void pluginContext_clearException(const VQ_PluginContext_Stubs*) { SavedException::clear(); }

VQ_PluginZavuvivivuInterface_Stubs* pluginContext_getZavuvivivu(const VQ_PluginContext_Stubs* context) {
  return captured([&] { return scopeOf(context).engineHandle; });
}

void pluginContext_char8free(char* text) { std::free(text); }

uint64_t pluginContext_getContextId(const VQ_PluginContext_Stubs* context) {
  return captured([&] { return scopeOf(context).context->getContextId(); });
}

// --- chunk functions ---

void* pluginChunk_getUserData(const VQ_PluginChunk_Stubs* chunk) {
  return captured([&] { return chunkOf(chunk).getUserData(); });
}

void pluginChunk_setUserData(VQ_PluginChunk_Stubs* chunk, void* userData) {
  capture([&] { chunkOf(chunk).setUserData(userData); });
}

// --- argument list functions ---

const PluginTypeListState& listOf(const VQ_PluginTypeList_Stubs* list) {
  if (list == nullptr || list->engine == nullptr) throw VQ_TypeException("Null argument list handle");
  return *static_cast<const PluginTypeListState*>(list->engine);
}

uint64_t pluginTypeList_getSize(const VQ_PluginTypeList_Stubs* list) {
  return captured([&] { return listOf(list).size; });
}

uint8_t pluginTypeList_isEmpty(const VQ_PluginTypeList_Stubs* list) {
  return captured([&]() -> uint8_t { return listOf(list).size == 0 ? 1 : 0; });
}

VQ_PluginType_Stubs* pluginTypeList_getElement(const VQ_PluginTypeList_Stubs* list, uint32_t index) {
  return captured([&] {
    const PluginTypeListState& arguments = listOf(list);
    if (index >= arguments.size) throw VQ_BoundsException("Argument index must be < argument count");
    return arguments.handles[index];
  });
}

// --- engine interface functions ---

void pluginZavuvivivuInterface_sendEvent(const VQ_PluginZavuvivivuInterface_Stubs* engine, const char* text) {
  capture([&] { engineOf(engine).sendEvent(requireText(text)); });
}

void pluginZavuvivivuInterface_sendEventTo(const VQ_PluginZavuvivivuInterface_Stubs* engine, const char* text, uint64_t targetId,
                        uint64_t sourceId) {
  capture([&] { engineOf(engine).sendEventTo(requireText(text), targetId, sourceId); });
}

// --- value functions ---

VQ_TypeDiscriminator pluginType_getDiscriminator(const VQ_PluginType_Stubs* value) {
  return captured([&] { return valueOf(value).discriminator(); });
}

VQ_PluginChunk_Stubs* pluginType_getChunkValue(const VQ_PluginType_Stubs* value) {
  return captured([&]() -> VQ_PluginChunk_Stubs* {
    PluginType& v = valueOf(value);
    ZavuvivivuChunk* held = v.chunkObject();
    if (held == nullptr || !held->isSet()) return nullptr;
    return visibleChunk(held->getChunk(), v)->handle();
  });
}

void pluginType_setChunkValue(VQ_PluginType_Stubs* value, VQ_PluginChunk_Stubs* chunk) {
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

int64_t pluginType_getIntegerValue(const VQ_PluginType_Stubs* value) {
  return captured([&] { return valueOf(value).integerValue(); });
}

void pluginType_setIntegerValue(VQ_PluginType_Stubs* value, int64_t integer) {
  capture([&] { valueOf(value).integerValue(integer); });
}

double pluginType_getFloatValue(const VQ_PluginType_Stubs* value) {
  return captured([&] { return valueOf(value).floatValue(); });
}

void pluginType_setFloatValue(VQ_PluginType_Stubs* value, double number) {
  capture([&] { valueOf(value).floatValue(number); });
}

uint64_t pluginType_getDecimalValue(const VQ_PluginType_Stubs* value) {
  return captured([&] { return valueOf(value).decimalValue(); });
}

void pluginType_setDecimalValue(VQ_PluginType_Stubs* value, uint64_t decimal) {
  capture([&] { valueOf(value).decimalValue(decimal); });
}

uint8_t pluginType_getBooleanValue(const VQ_PluginType_Stubs* value) {
  return captured([&]() -> uint8_t { return valueOf(value).booleanValue() ? 1 : 0; });
}

void pluginType_setBooleanValue(VQ_PluginType_Stubs* value, uint8_t boolean) {
  capture([&] { valueOf(value).booleanValue(boolean != 0); });
}

const char* pluginType_getStringValue(const VQ_PluginType_Stubs* value) {
  return captured([&] { return valueOf(value).stringValue(); });
}

void pluginType_setStringValue(VQ_PluginType_Stubs* value, const char* text) {
  capture([&] { valueOf(value).stringValue(text); });
}

uint64_t pluginType_getSequenceLength(const VQ_PluginType_Stubs* value) {
  return captured([&] { return valueOf(value).sequenceLength(); });
}

void pluginType_setSequenceLength(VQ_PluginType_Stubs* value, uint32_t length) {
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

VQ_TypeDiscriminator pluginType_getSequenceType(const VQ_PluginType_Stubs* value) {
  return captured([&] { return valueOf(value).sequenceType(); });
}

void pluginType_createSequence(VQ_PluginType_Stubs* value, VQ_TypeDiscriminator kind) {
  capture([&] { valueOf(value).createSequence(kind); });
}

VQ_PluginType_Stubs* pluginType_getSequenceElement(const VQ_PluginType_Stubs* value, uint32_t index) {
  return captured([&] {
    PluginTypeStubState& state = stateOf(value);
    auto& element = static_cast<PluginType&>(state.value->sequenceElement(index));
    if (auto found = state.elementHandles.find(index)) return found.value();
    VQ_PluginType_Stubs* handle = makeValueHandle(&element);
    state.elementHandles.add(handle, index);
    return handle;
  });
}

void pluginType_copyFrom(VQ_PluginType_Stubs* value, const VQ_PluginType_Stubs* source) {
  capture([&] { valueOf(value).copyFrom(valueOf(source)); });
}

VQ_PluginType_Stubs** pluginType_getSequenceElements(const VQ_PluginType_Stubs* value, uint32_t start, uint32_t count) {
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

void pluginType_releaseSequenceElements(const VQ_PluginType_Stubs* value) {
  capture([&] {
    PluginTypeStubState& state = stateOf(value);
    state.value->sequenceLength();  // the kind checked
    releaseHandleArray(state);
    state.value->releaseSequenceElements();
  });
}

VQ_PluginChunk_Stubs** pluginType_getChunkSequenceElements(const VQ_PluginType_Stubs* value, uint32_t start,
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

void pluginType_releaseChunkSequenceElements(const VQ_PluginType_Stubs* value) {
  capture([&] { releaseChunkBuffer(stateOf(value)); });
}

int64_t* pluginType_getIntegerSequenceElements(const VQ_PluginType_Stubs* value, uint32_t start, uint32_t count) {
  return captured([&] { return valueOf(value).integerSequenceElements(start, count); });
}

void pluginType_releaseIntegerSequenceElements(const VQ_PluginType_Stubs* value) {
  capture([&] { valueOf(value).releaseIntegerSequenceElements(); });
}

double* pluginType_getFloatSequenceElements(const VQ_PluginType_Stubs* value, uint32_t start, uint32_t count) {
  return captured([&] { return valueOf(value).floatSequenceElements(start, count); });
}

void pluginType_releaseFloatSequenceElements(const VQ_PluginType_Stubs* value) {
  capture([&] { valueOf(value).releaseFloatSequenceElements(); });
}

uint64_t* pluginType_getDecimalSequenceElements(const VQ_PluginType_Stubs* value, uint32_t start, uint32_t count) {
  return captured([&] { return valueOf(value).decimalSequenceElements(start, count); });
}

void pluginType_releaseDecimalSequenceElements(const VQ_PluginType_Stubs* value) {
  capture([&] { valueOf(value).releaseDecimalSequenceElements(); });
}

uint8_t* pluginType_getBooleanSequenceElements(const VQ_PluginType_Stubs* value, uint32_t start, uint32_t count) {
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

void pluginType_releaseBooleanSequenceElements(const VQ_PluginType_Stubs* value) {
  capture([&] { releaseBooleanBuffer(stateOf(value)); });
}

const char** pluginType_getStringSequenceElements(const VQ_PluginType_Stubs* value, uint32_t start, uint32_t count) {
  return captured([&] { return valueOf(value).stringSequenceElements(start, count); });
}

void pluginType_releaseStringSequenceElements(const VQ_PluginType_Stubs* value) {
  capture([&] { valueOf(value).releaseStringSequenceElements(); });
}

}  // namespace

// --- the tables, in the order of the binary interface ---

const VQ_PluginContext_Functions pluginContext_Functions = {
    pluginContext_version,          pluginContext_createChunk,         pluginContext_deleteChunk,    pluginContext_checkException,
    pluginContext_getExceptionType, pluginContext_getExceptionMessage, pluginContext_clearException, pluginContext_getZavuvivivu,
    pluginContext_char8free,        pluginContext_getContextId,
};

const VQ_PluginChunk_Functions pluginChunk_Functions = {pluginChunk_getUserData, pluginChunk_setUserData};

const VQ_PluginTypeList_Functions pluginTypeList_Functions = {pluginTypeList_getSize, pluginTypeList_isEmpty, pluginTypeList_getElement};

const VQ_PluginZavuvivivuInterface_Functions pluginZavuvivivuInterface_Functions = {pluginZavuvivivuInterface_sendEvent,
                                                                                     pluginZavuvivivuInterface_sendEventTo};

const VQ_PluginType_Functions pluginType_Functions = {
    pluginType_getDiscriminator,
    pluginType_getChunkValue,
    pluginType_setChunkValue,
    pluginType_getIntegerValue,
    pluginType_setIntegerValue,
    pluginType_getFloatValue,
    pluginType_setFloatValue,
    pluginType_getDecimalValue,
    pluginType_setDecimalValue,
    pluginType_getBooleanValue,
    pluginType_setBooleanValue,
    pluginType_getStringValue,
    pluginType_setStringValue,
    pluginType_getSequenceLength,
    pluginType_setSequenceLength,
    pluginType_getSequenceType,
    pluginType_createSequence,
    pluginType_getSequenceElement,
    pluginType_copyFrom,
    pluginType_getSequenceElements,
    pluginType_releaseSequenceElements,
    pluginType_getChunkSequenceElements,
    pluginType_releaseChunkSequenceElements,
    pluginType_getIntegerSequenceElements,
    pluginType_releaseIntegerSequenceElements,
    pluginType_getFloatSequenceElements,
    pluginType_releaseFloatSequenceElements,
    pluginType_getDecimalSequenceElements,
    pluginType_releaseDecimalSequenceElements,
    pluginType_getBooleanSequenceElements,
    pluginType_releaseBooleanSequenceElements,
    pluginType_getStringSequenceElements,
    pluginType_releaseStringSequenceElements,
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
