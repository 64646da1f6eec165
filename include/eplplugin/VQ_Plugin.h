// VQ_Plugin: the vocabulary of the older C++ ROZ plug-in interface, as the
// engine hands it to plug-in code: the context of a call (VQ_Context and its
// persistent extension), the values of a call's arguments and result
// (VQ_Type), plug-in persistence tables and their row values, chunks
// (opaque plug-in objects that ROZ holds) and the interface's exceptions.
//
// Binary interface: plug-in libraries are compiled separately from the
// engine and call these classes through their virtual tables, so the order
// of the virtual operations of every class below is fixed; add nothing
// between them. VQ_PersistentChunk keeps its id as the first member after
// the virtual table pointer.
//
// Thread safety: a context belongs to the one call it brackets and to that
// call's thread; tables may be written from any thread, read under the
// store's lock (see VQ_Table).
#ifndef EPLPLUGIN_VQ_PLUGIN_H
#define EPLPLUGIN_VQ_PLUGIN_H

#include <cstdint>
#include <initializer_list>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

class VQ_ZavuvivivuInterface;
class VQ_Context;
class VQ_PersistentContext;
class VQ_EventHandlerInterface;

namespace com::veloq {
struct RefCountedObjectManipulator;
template <typename T, typename M>
class IntrusivePtr;
namespace zavuvivivu {
class SchedulableQueue;
class ZavuvivivuImplementation;
}  // namespace zavuvivivu
}  // namespace com::veloq

// --- exceptions: every failure the interface reports to plug-in code ---
class VQ_PluginException : public std::runtime_error {
 public:
  explicit VQ_PluginException(const std::string& message) : std::runtime_error(message) {}
};
// A value of the wrong kind, a missing value or an unsupported type.
class VQ_TypeException : public VQ_PluginException {
 public:
  using VQ_PluginException::VQ_PluginException;
};
// An index or slice outside a sequence.
class VQ_BoundsException : public VQ_PluginException {
 public:
  using VQ_PluginException::VQ_PluginException;
};

// A plug-in's own failure with a type name of its choosing: ROZ sees it as
// an exception of type "PluginException:" + type, with the text as message.
class VQ_UserPluginException : public VQ_PluginException {
 public:
  VQ_UserPluginException(const std::string& type, const std::string& message)
      : VQ_PluginException(message), type_(type) {}
  const std::string& getType() const { return type_; }

 private:
  std::string type_;
};

// The kind of a value of the interface; a 32-bit integer of the binary
// interface.
enum VQ_TypeDiscriminator : int32_t {
  VQ_VOID = 0,  // results only
  VQ_CHUNK = 1,
  VQ_INTEGER = 2,
  VQ_FLOAT = 3,
  VQ_BOOLEAN = 4,
  VQ_STRING = 5,
  VQ_SEQUENCE = 6,
  VQ_DECIMAL = 7,
};

// A plug-in object that ROZ holds as a chunk value; the engine copies and
// deletes it inside a context of the owning plug-in.
class VQ_Chunk {
 public:
  virtual ~VQ_Chunk() = default;
  // A new chunk equal to this one, owned by the caller.
  virtual VQ_Chunk* copy(const VQ_Context& context) const = 0;
};

// A chunk whose state persists with its monitor instance: the engine stores
// its id and, at each snapshot while it is dirty, calls persist.
class VQ_PersistentChunk : public VQ_Chunk {
 public:
  explicit VQ_PersistentChunk(uint64_t id) : id(id) {}
  // Writes the chunk's state (typically rows of a plug-in table).
  virtual void persist(const VQ_PersistentContext& context) const = 0;
  // The engine lets go of a chunk that persist has written (its monitor
  // instance no longer holds it): the plug-in drops the state persist
  // wrote for it. Called once, just before the chunk is deleted; by default
  // nothing.
  virtual void unpersist() {}

  uint64_t id;
};

// A value of the interface as plug-in code sees an argument or the result
// of its method, whatever its ROZ type: the operations of the value's kind
// read and write it, the others throw VQ_TypeException (for example
// "Attempt to read integer value from non-integer"). Indexes, starts,
// counts and lengths are unsigned 64-bit; an index at or past the length
// throws VQ_BoundsException "Sequence index must be < sequence length", a
// slice past the end "Sequence slice extends beyond end of sequence".
// Element arrays cover the whole sequence from start, are made at the
// first request and written back, changed elements only, at their release.
class VQ_Type {
 public:
  // Receives each element that visitSequenceElements visits.
  class ElementFn {
   public:
    virtual ~ElementFn() = default;
    virtual void operator()(const VQ_Type& element) const = 0;
  };

  virtual ~VQ_Type() = default;
  virtual VQ_TypeDiscriminator discriminator() const = 0;
  // Takes the kind and the content of other's value (the same object for
  // reference kinds, no deep copy).
  virtual void copyFrom(const VQ_Type& other) = 0;
  // The held chunk; the setter stores chunk and returns the one held
  // before, which the caller then owns.
  virtual VQ_Chunk* chunkValue() const = 0;
  virtual VQ_Chunk* chunkValue(VQ_Chunk* chunk) const = 0;
  virtual int64_t integerValue() const = 0;
  virtual void integerValue(int64_t value) = 0;
  virtual double floatValue() const = 0;
  virtual void floatValue(double value) = 0;
  // The 64 bits of a decimal.
  virtual uint64_t decimalValue() const = 0;
  virtual void decimalValue(uint64_t value) = 0;
  virtual bool booleanValue() const = 0;
  virtual void booleanValue(bool value) = 0;
  // NUL-terminated UTF-8; the setter copies text.
  virtual const char* stringValue() const = 0;
  virtual void stringValue(const char* text) = 0;
  virtual uint64_t sequenceLength() const = 0;
  virtual void setSequenceLength(uint64_t length) const = 0;
  // Fills an empty result with a new empty sequence of elements of kind.
  virtual void createSequence(VQ_TypeDiscriminator kind) = 0;
  virtual VQ_TypeDiscriminator sequenceType() const = 0;
  virtual VQ_Type& sequenceElement(uint64_t index) const = 0;
  virtual VQ_Type** sequenceElements(uint64_t start, uint64_t count) const = 0;
  virtual void releaseSequenceElements() const = 0;
  virtual VQ_Chunk** chunkSequenceElements(uint64_t start, uint64_t count) const = 0;
  virtual void releaseChunkSequenceElements() const = 0;
  virtual int64_t* integerSequenceElements(uint64_t start, uint64_t count) const = 0;
  virtual void releaseIntegerSequenceElements() const = 0;
  virtual double* floatSequenceElements(uint64_t start, uint64_t count) const = 0;
  virtual void releaseFloatSequenceElements() const = 0;
  virtual uint64_t* decimalSequenceElements(uint64_t start, uint64_t count) const = 0;
  virtual void releaseDecimalSequenceElements() const = 0;
  virtual bool* booleanSequenceElements(uint64_t start, uint64_t count) const = 0;
  virtual void releaseBooleanSequenceElements() const = 0;
  virtual const char** stringSequenceElements(uint64_t start, uint64_t count) const = 0;
  virtual void releaseStringSequenceElements() const = 0;

  void stringValue(const std::string& text) { stringValue(text.c_str()); }

  // Calls fn once per element of the slice, in order.
  void visitSequenceElements(const ElementFn& fn, uint64_t start, uint64_t count) const {
    visitSequenceElementsImpl(fn, start, count);
  }

 protected:
  virtual void visitSequenceElementsImpl(const ElementFn& fn, uint64_t start, uint64_t count) const = 0;
};

// The arguments of one method call: count values laid out stride bytes
// apart from first, so that plug-in code indexes them without knowing the
// engine's value class. Valid for the call only.
class VQ_TypeList {
 public:
  VQ_TypeList(VQ_Type* first, uint64_t count, uint64_t stride) : first_(first), count_(count), stride_(stride) {}
  uint64_t size() const { return count_; }
  // Unchecked: index is below size().
  VQ_Type& operator[](uint64_t index) const {
    return *reinterpret_cast<VQ_Type*>(reinterpret_cast<char*>(first_) + index * stride_);
  }

 private:
  VQ_Type* first_;
  uint64_t count_;
  uint64_t stride_;
};

// One entry of a plug-in table row, one per user column in column order.
// String: NUL-terminated UTF-8 or null; Float: a double; Integer: 64-bit
// signed; Boolean: the first byte, non-zero meaning true; Decimal: the 64
// bits of a decimal.
union VQ_PersistedValue {
  const char* s;
  double f;
  int64_t i;
  bool b;
  uint64_t d;
};

// A plug-in persistence table. Rows are keyed by a 64-bit id the plug-in
// chooses; writes are queued and reach the store at the next snapshot.
class VQ_Table {
 public:
  // Receives each stored row of queryAll: its id and its values, valid for
  // the call only.
  class ElementFn {
   public:
    virtual ~ElementFn() = default;
    virtual void operator()(uint64_t rowId, const VQ_PersistedValue* values) const = 0;
  };

  // Queues the row id with values (one per user column).
  virtual void updateRow(uint64_t rowId, const VQ_PersistedValue* values) = 0;
  // Queues the removal of the row id.
  virtual void removeRow(uint64_t rowId) = 0;
  // Deleting the table removes it and its rows from the store at the next
  // snapshot.
  virtual ~VQ_Table() = default;
  // Calls fn once per row the store holds (rows written by earlier
  // snapshots; changes still queued are not seen).
  void queryAll(const ElementFn& fn) { queryAllImpl(fn); }

 protected:
  virtual void queryAllImpl(const ElementFn& fn) = 0;
};

// What a plug-in registers to take part in persistence snapshots.
class VQ_PersistentPluginCallbacks {
 public:
  virtual ~VQ_PersistentPluginCallbacks() = default;
  // Called at each snapshot, with a context that has no monitor instance.
  virtual void persist(const VQ_PersistentContext& context) const = 0;
  // The engine lets go of a chunk that persist has written (its monitor
  // instance no longer holds it): the plug-in drops the state persist
  // wrote for it. Called once, just before the chunk is deleted; by default
  // nothing.
  virtual void unpersist() {}
};

// The context of one call from the engine into plug-in code.
class VQ_Context {
 public:
  virtual ~VQ_Context() = default;
  // The interface version the engine implements.
  virtual uint32_t version() const = 0;
  // Strings the plug-in hands to the engine: n + 1 bytes, a copy, a release.
  virtual char* char8alloc(uint64_t n) const = 0;
  virtual char* char8dup(const char* text) const = 0;
  virtual void char8free(char* text) const = 0;
  virtual VQ_ZavuvivivuInterface* getZavuvivivu() const = 0;
  // The id of the calling context; 0 outside any.
  virtual uint64_t getContextId() const = 0;
  // Declares that the running call may now block its thread.
  virtual void pluginNowBlocking() const = 0;
};

// The persistence services of a context.
class VQ_PersistentContext : public VQ_Context {
 public:
  virtual bool isPersistent() const = 0;
  // A new table owned by the caller, or null when the engine does not
  // persist. columnTypes name the kinds: "String", "Float", "Integer",
  // "Boolean", "Reference", "Decimal".
  virtual VQ_Table* openTable(const std::string& name, const std::vector<std::string>& columnNames,
                              const std::vector<std::string>& columnTypes) const = 0;
  // A new engine-wide unique id.
  virtual uint64_t getID() const = 0;
  // As getID for a persistent caller; 0 (no id used) otherwise.
  virtual uint64_t getIDIfPersistent() const = 0;
  virtual void chunkDirty(const VQ_PersistentChunk* chunk) const = 0;
  virtual void setCallbacks(const VQ_PersistentPluginCallbacks* callbacks) const = 0;
  // Hands back a chunk rebuilt during recovery.
  virtual void recoverChunk(VQ_PersistentChunk* chunk) const = 0;
};

// A plug-in's receiver of the events sent to the channels it subscribed
// to (VQ_ZavuvivivuInterface::subscribe). The engine calls it on one of its
// scheduler threads, one event at a time, never two calls of one handler
// at once; event text and channel are valid for the call only. What it
// throws is logged and the next event delivered.
class VQ_EventHandlerInterface {
 public:
  virtual ~VQ_EventHandlerInterface() = default;
  virtual void handleEvent(const VQ_Context& context, const char* event, const char* channel) = 0;
};

// The engine as a plug-in of this interface sees it, one per plug-in
// (getZavuvivivu of any context). Context ids are unsigned 64-bit, 0 for
// none; event texts are copied or parsed before a call returns. The sends
// to another context or to a channel are to come from a call that declared
// it may block (pluginNowBlocking), else the engine warns and sends anyway.
class VQ_ZavuvivivuInterface {
 public:
  virtual ~VQ_ZavuvivivuInterface() = default;
  // Declares that the running plug-in call may now block its thread.
  virtual void pluginNowBlocking() const = 0;
  // Hands the event text to the engine's input queue, unparsed and without
  // waiting; nothing is reported back.
  virtual void sendEvent(const char* event) = 0;
  // Queues the event on context targetId, sent from context sourceId
  // (0: from no context).
  virtual void sendEventTo(const char* event, uint64_t targetId, uint64_t sourceId) = 0;
  virtual void sendEventTo(const char* event, uint64_t targetId, const VQ_Context& source) = 0;
  // Delivers the event to every context and receiver subscribed to channel.
  virtual void sendEventTo(const char* event, const char* channel, const VQ_Context& source) = 0;
  // Event handler subscriptions: a handler and a range of channel names.
  // One handler object keeps one set of channels per plug-in; once it has
  // none left (or after unsubscribe of the whole handler) it is called no
  // more, also for events already queued for it. A handler may subscribe
  // and unsubscribe, itself included, from inside its own call.
  virtual void unsubscribe(const std::shared_ptr<VQ_EventHandlerInterface>& handler) = 0;

  void subscribe(const std::shared_ptr<VQ_EventHandlerInterface>& handler, std::initializer_list<const char*> channels) {
    subscribe_impl(handler, channels.begin(), channels.end());
  }
  void unsubscribe(const std::shared_ptr<VQ_EventHandlerInterface>& handler,
                   std::initializer_list<const char*> channels) {
    unsubscribe_impl(handler, channels.begin(), channels.end());
  }

 protected:
  virtual void subscribe_impl(const std::shared_ptr<VQ_EventHandlerInterface>& handler, const char* const* first,
                              const char* const* last) = 0;
  virtual void unsubscribe_impl(const std::shared_ptr<VQ_EventHandlerInterface>& handler, const char* const* first,
                                const char* const* last) = 0;
};

// The part of the engine interface that plug-ins built with the engine's
// own sources use: the engine's internal object, and the check that the
// engine is the build the plug-in was compiled against.
class PrivateZavuvivivuInterface : public VQ_ZavuvivivuInterface {
 public:
  virtual com::veloq::zavuvivivu::ZavuvivivuImplementation* getZavuvivivuInternal() = 0;
  // Returns for the engine's own version text; otherwise throws
  // VQ_PluginException naming both.
  virtual void checkZavuvivivuVersion(const std::string& version) = 0;
  // As sendEventTo with ids, from the given queue (null: none).
  virtual void sendEventTo(const char* event, uint64_t targetId,
                           const com::veloq::IntrusivePtr<com::veloq::zavuvivivu::SchedulableQueue,
                                                          com::veloq::RefCountedObjectManipulator>& source) = 0;
  using VQ_ZavuvivivuInterface::sendEventTo;
};

// --- the entry points of a library of this interface ---
// Exported under their plain names: InitLibrary and ShutdownLibrary are
// required, LibraryVersion, PluginGetCapabilities, ThreadEnded and
// FlushQueues optional. Versions hold the major version in bits 16 to 31
// and the minor in bits 0 to 15; the engine implements 9.0. Error codes: 0
// success, 2 version mismatch, 3 serialisation error, others unknown.
typedef uint32_t VQ_ErrorCode;
// One method of the library: (context, arguments, result, result kind).
typedef void (*VQ_CppPluginFunction)(const VQ_Context& context, const VQ_TypeList& arguments, VQ_Type& result,
                                     VQ_TypeDiscriminator resultKind);
// A method record: ROZ name, function, the parameters' ROZ type names
// (paramCount of them) and the return type's name ("void" for none).
struct VQ_CppFunction {
  const char* name;
  VQ_CppPluginFunction function;
  uint64_t paramCount;
  const char* const* paramTypes;
  const char* returnType;
};
extern "C" {
// *version holds the engine's version on entry and the library's on return.
typedef VQ_ErrorCode (*VQ_CppInitLibraryFunction)(const VQ_Context& context, uint32_t* version, uint32_t* functionCount,
                                                  VQ_CppFunction** functions);
typedef VQ_ErrorCode (*VQ_CppShutdownLibraryFunction)(const VQ_Context& context);
typedef VQ_ErrorCode (*VQ_CppLibraryVersionFunction)(const VQ_Context& context, uint32_t* version);
typedef uint32_t (*VQ_CppGetCapabilitiesFunction)(const VQ_Context& context);
typedef void (*VQ_CppThreadEndedFunction)(const VQ_Context& context);
typedef void (*VQ_CppFlushQueuesFunction)();
}

#endif
