// ZavuvivivuEvent: one ROZ event value: its type, one value slot per field
// of the type (declaration order), a timestamp and the transport mode that
// says how it came to be where it is.
//
// An event is an object value (collected with its owner, copied by the
// owner's copying collector when it lives in the owner's pile, or
// deep-deleted when it has no owner) and a DistributableExecutor: queuing an
// event on a context and running it there is how it reaches that context's
// listeners. The two lifetimes are separate: the executor count (1 at
// creation) counts the queues and holders that will run it, and the last
// decrExecRefCount() deep-deletes it (destroyThis).
//
// Storage. Every event comes from a fixed-size pool of its variant, chosen
// the same way by every factory:
//   - a persistent owner: PersistentEvent (fields in a separate array);
//   - creation arguments with a pile: the ZavuvivivuEventD layout taken from
//     the pile, its field array from the pile too (never counted, never
//     destroyed one by one: the pile goes whole);
//   - else by field count n: 0 gives ZavuvivivuEventD with no field array;
//     1-4, 5-8 and 9-16 give ZavuvivivuEventCoal<4>, <8>, <16> (slots
//     inside the block, no second allocation); above 16 ZavuvivivuEventD
//     with its array from the type's field-array pool.
// An owned event outside a pile counts its block (and a separate array) on
// its owner's used-memory total while it lives.
//
//   ZavuvivivuEvent* e = ZavuvivivuEvent::factory(type, MThread::getCorrObjConsArgs(instance));
//   e->slot(0) = ZavuvivivuValue::fromInt(3);
//   ZavuvivivuEvent* copy = ZavuvivivuEvent::factory(e, args);    // deep, acyclic
//
// Slots of object-typed fields hold references to other object values (null
// for none); the event does not free them in its destructor: the owner's
// collector or deepDelete does.
//
// Transport mode (EventTransMode and getTransTypeDesc): 0 "routed",
// 1 "routed external", 2 "enqueued", 3 "enqueued-to", 4 "external"; 1, 2 and
// 4 count as external origin, 2 and 3 as enqueued. A new event is 0, or 3
// when its creation arguments carry the enqueue flag.
//
// Text: once events of a type have been sent to receivers that want text,
// an event of the type read from text that rendering would write byte for
// byte keeps that text (WireText), and a send whose receivers want text
// hands them those bytes while the event still renders to them. Copies keep
// nothing: they are rendered.
//
// Time: a new event takes the current time of its owner's context (0.0
// without owner); copies keep the source's. deepSetTime(t) sets the time of
// the event and of every event it reaches; a cycle stops at the first event
// whose time already is t (a NaN time counts as equal to a NaN t), and a
// container on the way is entered once per call
// (ZavuvivivuObjectBase::TimeVisits).
//
// Thread safety: as every object value: an event belongs to the thread that
// runs its owner or, once queued, is read by the contexts it was queued on.
// The executor count alone is atomic. Graph walks keep their marks in the
// objects, so one graph is walked by one thread at a time.
#ifndef VQENGINE_EVENTS_ZAVUVIVIVUEVENT_H
#define VQENGINE_EVENTS_ZAVUVIVIVUEVENT_H

#include <cstddef>
#include <cstdint>
#include <tuple>

#include "execution/ChannelConfiguration.h"
#include "execution/Executor.h"
#include "runtime/DirtyableObject.h"
#include "types/ObjectCC.h"
#include "types/ZavuvivivuType.h"
#include "runtime/ZavuvivivuValue.h"

namespace com::veloq {
class EngineLayout;
class ObjectPool;
}  // namespace com::veloq

namespace com::tarnwell::connectivity10_11_1 {
class map_t;
}  // namespace com::tarnwell::connectivity10_11_1

namespace com::veloq::zavuvivivu {

class ZavuvivivuChannel;
class ZavuvivivuContext;
class ZavuvivivuEventType;
class ZavuvivivuSequence;
class WireText;

class ZavuvivivuEvent : public ObjectCC<ZavuvivivuObjectBaseGC>, public DistributableExecutor {
 public:
  // How an event reached where it is.
  enum EventTransMode : int32_t { kRouted = 0, kRoutedExternal = 1, kEnqueued = 2, kEnqueuedTo = 3, kExternal = 4 };
  // How ROZ code hands an event on: emit, send or enqueue to a context,
  // route, send to a channel.
  enum EPLSendMode : int32_t { kEmit = 0, kSendToContext = 1, kRoute = 2, kSendToChannel = 3 };

  // The mode of a new event from its two inputs (external, enqueued).
  static EventTransMode transModeOf(bool external, bool enqueued);

  // --- factories: each returns the new event with executor count 1 ---
  // Fields hold their types' default values: each slot zeroed, then set by
  // the field type's initialise with args, in field order.
  static ZavuvivivuEvent* factory(ZavuvivivuEventType* type, const CorrObjBaseConstructorArgs& args);
  // Slots copied bit for bit from the type's n values; the event takes over
  // the references they hold.
  static ZavuvivivuEvent* factory(ZavuvivivuEventType* type, const CorrObjBaseConstructorArgs& args,
                                  const ZavuvivivuValue* values);
  // A copy of source: the collector's move when args.countOnOwner is false
  // (slots bit for bit, the source forwards to the copy), else an acyclic
  // deep copy (object fields copied with copyAcyclic). Mode and time are
  // the source's.
  static ZavuvivivuEvent* factory(ZavuvivivuEvent* source, const CorrObjBaseConstructorArgs& args);
  // One step of a graph copy (copyShape): the copy is recorded in copies
  // and its object fields copied with copyShape.
  static ZavuvivivuEvent* factory(ZavuvivivuEvent* source, const CorrObjBaseConstructorArgs& args,
                                  vqtl::VectorCoal<ZavuvivivuObjectBase*>& copies);
  // Reads one event of type at *args.cursor into out and appends it to
  // args' aliases; the cursor moves past ")" only on success. On failure
  // out holds the partly built event (its unread slots null) for the caller
  // to delete, and an EventParserOffsetException leaves with the offset from
  // this event's start and the failing field. An event nested more than
  // kMaxParseNesting deep fails before it is made (ParseException).
  static void factory(ZavuvivivuEventType* type, ZavuvivivuValue& out, ZavuvivivuType::StringParseArgs& args);

  // --- events from connectivity data (ZavuvivivuEventFactory.cpp) ---
  // Builds one event of type from the map in args.datum: each field from
  // the entry of its name (a missing entry takes the field's default when
  // args.emptyIsDefault, else fails); with args.extraFields the entries no
  // field used fill the extra-fields dictionary and the used ones are
  // erased from the map; a message id in args fills the field its path
  // names when the map lacks it. The event is in out as soon as it exists,
  // for the caller to delete when this throws. Every failure leaves as
  // ZavuvivivuException("Unable to parse event <type>: ...",
  // "ParseException").
  static void factory(ZavuvivivuEventType* type, ZavuvivivuValue& out, ZavuvivivuType::DataParseArgs& args);
  // Stores args.messageId into the field that args.messageIdPath names,
  // starting at level args.messageIdPosition below event. An empty optional
  // on the way throws std::runtime_error ("Cannot set trw.messageId because
  // field ...").
  static void setNestedMessageId(ZavuvivivuEvent* event, const ZavuvivivuType::DataParseArgs& args);
  // Connectivity input (chains, ROZ plug-ins, Python): the event named
  // typeName made from payload, ready to queue. The caller holds the name
  // store's lock. flags bit 0x10 wraps it in a new ExternalEvent (bit 0x02
  // also gives that the event's text); metadata may carry the message id
  // under CONNECTIVITY_MSG_ID. Failures throw std::runtime_error (unknown
  // or unusable type, non-string message id) or the data factory's
  // ParseException; nothing is left behind.
  static Executor* parseLocked(unsigned long flags, const std::string& typeName, const char* channel,
                               ZavuvivivuType::data_t& payload, bool external, bool enqueued, bool allowMissing,
                               bool extraFields, com::tarnwell::connectivity10_11_1::map_t* metadata);
  // The metadata key of a message id: the string "trw.messageId".
  static const ZavuvivivuType::data_t CONNECTIVITY_MSG_ID;
  // How many events may nest inside one another in one parse (text or
  // data); deeper input fails with a ParseException before it can exhaust a
  // 262,144-byte thread stack.
  static constexpr unsigned kMaxParseNesting = 200;

  // The current time of the context of the owner in args, 0.0 without one.
  static double getTimestamp(const CorrObjBaseConstructorArgs& args);

  // --- sending (ZavuvivivuEventSend.cpp) ---
  // Where a send comes from, for the receiving queue's diagnostics:
  // monitor name, instance id, line.
  using SendLocation = std::tuple<const char*, unsigned, int>;
  // Done, or the continuation that resumes the sender once every receiving
  // queue that was full has room.
  using SendResult = Result<ZavuvivivuValue, Continuation<ZavuvivivuValue>>;
  // The state of one send to a set of queues (SendToHelper.h).
  class SendToHelper;
  // By EPLSendMode: the verbs "emit", "send or enqueue", "route", "send"
  // and the failures "cannot be emitted", "cannot be sent or enqueued",
  // "cannot be routed", "cannot be sent".
  static const char* const sendMode[4];
  static const char* const errorMessage[4];
  // Returns when value (the content of an any; null when it is empty) may
  // leave its monitor instance by mode, else throws MethodRuntimeError
  // ("IllegalArgumentException"). Walk marks are clear again either way.
  static void throwIfNotRoutable(ZavuvivivuObjectBase* value, const EPLSendMode& mode);
  // While a deletion runs anywhere: tells the deletions of the types this
  // event reaches that sender's monitor (none: nothing to tell) still sends
  // them.
  void checkIfDeleting(MThread* sender);
  // Send (type kSend) or emit (kEmit, never sharing the event) to the
  // subscribers of channel from sender's action at line. logPrefix (null:
  // application logging is off) starts the INFO lines of the send.
  // channelHash is the channel's ChannelConfiguration::CachedLookup::channelHash
  // when the caller keeps it (a string value's getHash), else 0.
  SendResult sendTo(const char* channel, MThread* sender, bool mayShare, const char* logPrefix, unsigned line,
                    ChannelConfiguration::SubscriptionType type, uint64_t channelHash = 0);
  // The same from context `from` (sender may be null) and location.
  SendResult sendTo(const char* channel, MThread* sender, Context* from, bool mayShare, const char* logPrefix,
                    const SendLocation& location, ChannelConfiguration::SubscriptionType type,
                    uint64_t channelHash = 0);
  // Send or enqueue to one context; a default context value throws
  // MethodRuntimeError ("DefaultContextException"), a context that has gone
  // receives nothing.
  SendResult sendTo(ZavuvivivuContext* target, MThread* sender, bool mayShare, const char* logPrefix, unsigned line);
  // Send to a channel value: its context, or its channel name, reaching
  // the channel's contexts and its connected receivers alike.
  SendResult sendTo(ZavuvivivuChannel* target, MThread* sender, bool mayShare, const char* logPrefix, unsigned line);
  // Send or enqueue to every context of a sequence of contexts, in order;
  // one default context value among them throws before anything is queued.
  SendResult sendTo(ZavuvivivuSequence* targets, MThread* sender, bool mayShare, const char* logPrefix,
                    unsigned line);
  // --- end of sending block ---

  ~ZavuvivivuEvent() override;

  // --- fields ---
  unsigned numFields() const { return numFields_; }
  // The field array: null when the type has no fields.
  ZavuvivivuValue* slots() { return fields_; }
  ZavuvivivuValue& slot(unsigned i) { return fields_[i]; }
  ZavuvivivuEventType* getEventType() const;
  // The bytes of the event's block (the object, plus the slots of a
  // ZavuvivivuEventCoal variant).
  virtual std::size_t blockSize() const = 0;

  // --- time ---
  double getTime() const { return timestamp_; }
  void setTime(double time) { timestamp_ = time; }
  using ZavuvivivuObjectBase::deepSetTime;
  // Stops at an event whose time already is time; else sets it and walks
  // on into the object fields with the same visits.
  void deepSetTime(double time, TimeVisits& visited) override;

  // --- the text the event arrived in (WireText.h) ---
  // Null unless one was kept; the event owns it.
  const WireText* wireText() const { return wireText_; }
  // Takes over text (null: none) in place of what the event kept.
  void keepWireText(WireText* text);

  // --- transport mode ---
  void setTransType(const EventTransMode& mode) { mode_ = mode; }
  EventTransMode getTransType() const { return mode_; }
  // Keeps the enqueued half of the mode and sets the external half.
  void setExternal(bool external);
  bool isExternal() const { return mode_ == kRoutedExternal || mode_ == kEnqueued || mode_ == kExternal; }
  bool isEnqueued() const { return mode_ == kEnqueued || mode_ == kEnqueuedTo; }
  // "routed", "routed external", "enqueued", "enqueued-to", "external";
  // "" for any other value.
  const char* getTransTypeDesc() const;

  // --- object value ---
  void setIndexRecursively(unsigned index) override;
  bool reachesViaAny(ZavuvivivuType* type) override;
  void safeToSend(MThread* sender, bool track) override;
  bool notRoutableDynamic() override;
  void checkIndex(std::unordered_set<ZavuvivivuObjectBase*>& seen) override;
  ZavuvivivuObjectBase* copyAcyclic(const CorrObjBaseConstructorArgs& args) override;
  void deepDeleteImpl() override;
  void dealias() override;
  ZavuvivivuObjectBase* copyShape(const CorrObjBaseConstructorArgs& args,
                                  vqtl::VectorCoal<ZavuvivivuObjectBase*>& copies) override;
  void deepRecoverObjects(std::vector<ZavuvivivuValue>& objects, const std::string& actionName) override;
  bool canHashImpl() override;
  bool canReach(ZavuvivivuObjectBase* target) override;
  void estimateSizeCount(memprofiler::ObjectCounter& counter) override;
  void checkStringNotContainedByContext() override;
  ZavuvivivuObjectBase* copyForCC(GCState& state) override;

  // --- executor (running and copies: ZavuvivivuEventExecute.cpp) ---
  // Runs the matched pass of the event's type in context (and the
  // unmatched one when nothing matched); a null context gives an empty
  // result.
  ExecResult execute(Context* context) override;
  // Runs the completed pass; a null context gives an empty result.
  ExecResult postexecute(Context* context) override;
  // The two steps on a context. While the event is also queued on other
  // contexts (executor count above 1) the context's shared-event flag is
  // set, so listeners that keep it copy it once for this context. With
  // logging (the application-events log absent or at DEBUG) each writes
  // its application-log line: "Processing <mode> event: <text>", and when
  // the completed pass finished without waiting "Done processing <mode>
  // event: <text>, qlen = <queue length>".
  ExecResult handleExecute(Context* context, bool logging);
  ExecResult handlePostexecute(Context* context);
  // Without a table for the type, or when a field of the type holds values
  // that a restart cannot read back without an owner (a context, a channel,
  // an action, a listener, a chunk; said once per type at WARN): null, nothing changes.
  // Otherwise a deep copy made with args (a PersistentEvent when args ask
  // for persistent objects) replaces this event: *out is the copy's
  // executor part (null when the copy is not persistent), this event's
  // executor reference is dropped, and the copy's persistent object is
  // returned. The copy and the objects its fields hold have no owner: their
  // rows are queued on their types' tables here, so that they are in the
  // same snapshot as the queue row that names the copy.
  persistence::DirtyableObject* copyToPersisted(Executor** out, const CorrObjBaseConstructorArgs& args) override;
  bool isObject() override;
  // The event in ROZ text form (back references for repeats in a graph).
  void toString(StringBuffer& out) override;
  // The profiler entry of the event's type ("Event"), made on first use.
  int getProfilerNumber() override;
  int getExecutorType() override;
  // Deep-deletes the event (its last executor reference went); an event
  // whose type's object fields are all strings gives up its strings' holds
  // and goes without a graph walk.
  void destroyThis() override;
  // An event keeps the notice of the producer that handed it in until its
  // last count is dropped (or, failing that, until it is destroyed).
  void followBy(TakenNotice* notice) noexcept override;
  // Whether each context needs its own copy: the type can hold cycles.
  bool needCopyAcrossContexts() override;
  // A deep copy with no owner and the enqueue flag, keeping the mode.
  DistributableExecutor* copyDistExec() override;
  // Gives back a separately allocated field array (see the variants).
  virtual void freeMemberTable(ZavuvivivuValue* table);

 protected:
  TakenNotice* leaveNotice() noexcept override;
  // Construction from a type (steps shared by every variant): storage is
  // the variant's inline slots (null: a separate array as the arguments
  // say); values null zeroes and initialises the slots.
  ZavuvivivuEvent(ZavuvivivuEventType* type, const CorrObjBaseConstructorArgs& args, ZavuvivivuValue* storage,
                  const ZavuvivivuValue* values);
  // A copy of source (see factory(source, args)).
  ZavuvivivuEvent(ZavuvivivuEvent* source, const CorrObjBaseConstructorArgs& args, ZavuvivivuValue* storage);
  // A graph copy of source (see factory(source, args, copies)).
  ZavuvivivuEvent(ZavuvivivuEvent* source, const CorrObjBaseConstructorArgs& args, ZavuvivivuValue* storage,
                  vqtl::VectorCoal<ZavuvivivuObjectBase*>& copies);

  // The owner's count of this event's block: added at creation and taken
  // off at destruction (nothing for a pile event or without owner).
  void countBlock(long sign) { changeSizeUsed(sign * static_cast<long>(blockSize())); }
  // Clears the field array pointer (inline slots need no freeing).
  void forgetFields() { fields_ = nullptr; }

  // Native code reads these fields in place (native/EngineLayout.cpp).
  friend class com::veloq::EngineLayout;

 private:
  // The variant's walk index of an event that deepDeleteImpl has visited
  // (dealias leaves kDeleting on the events it visits).
  static constexpr unsigned kDeleted = static_cast<unsigned>(-7);

  // Calls f(fieldType, slot) for each object field that is not null, in
  // field order, until f returns true; returns whether one did.
  template <class F>
  bool forEachObjectField(F&& f);
  // Field array, mode and time of a new event or copy.
  void placeFields(const CorrObjBaseConstructorArgs& args, ZavuvivivuValue* storage);

  ZavuvivivuValue* fields_ = nullptr;
  double timestamp_ = 0.0;
  EventTransMode mode_ = kRouted;
  unsigned numFields_;
  // The field array came from the pile or the type's pool, not inline.
  bool separateFields_ = false;
  WireText* wireText_ = nullptr;
  // After the fields' pointer, whose offset byte code relies on.
  TakenNotice* takenNotice_ = nullptr;
};

// An event whose field array lives apart: no fields, more than 16, or an
// event in its owner's pile.
class ZavuvivivuEventD final : public ZavuvivivuEvent {
 public:
  static ObjectPool pool;

  static void* operator new(std::size_t size, const CorrObjBaseConstructorArgs& args);
  static void operator delete(void* p, const CorrObjBaseConstructorArgs& args);
  static void operator delete(void* p);

  ZavuvivivuEventD(ZavuvivivuEventType* type, const CorrObjBaseConstructorArgs& args, const ZavuvivivuValue* values)
      : ZavuvivivuEvent(type, args, nullptr, values) {}
  ZavuvivivuEventD(ZavuvivivuEvent* source, const CorrObjBaseConstructorArgs& args)
      : ZavuvivivuEvent(source, args, nullptr) {}
  ZavuvivivuEventD(ZavuvivivuEvent* source, const CorrObjBaseConstructorArgs& args,
                   vqtl::VectorCoal<ZavuvivivuObjectBase*>& copies)
      : ZavuvivivuEvent(source, args, nullptr, copies) {}
  ~ZavuvivivuEventD() override;

  std::size_t blockSize() const override { return sizeof(ZavuvivivuEventD); }
};

// An event with up to N fields inside its own pooled block.
template <unsigned N>
class ZavuvivivuEventCoal final : public ZavuvivivuEvent {
 public:
  static ObjectPool pool;

  static void* operator new(std::size_t size, const CorrObjBaseConstructorArgs& args);
  static void operator delete(void* p, const CorrObjBaseConstructorArgs& args);
  static void operator delete(void* p);

  ZavuvivivuEventCoal(ZavuvivivuEventType* type, const CorrObjBaseConstructorArgs& args,
                      const ZavuvivivuValue* values)
      : ZavuvivivuEvent(type, args, trailingSlots(this), values) {}
  ZavuvivivuEventCoal(ZavuvivivuEvent* source, const CorrObjBaseConstructorArgs& args)
      : ZavuvivivuEvent(source, args, trailingSlots(this)) {}
  ZavuvivivuEventCoal(ZavuvivivuEvent* source, const CorrObjBaseConstructorArgs& args,
                      vqtl::VectorCoal<ZavuvivivuObjectBase*>& copies)
      : ZavuvivivuEvent(source, args, trailingSlots(this), copies) {}
  ~ZavuvivivuEventCoal() override;

  // The event and its slots, which follow it in the same pooled block.
  static constexpr std::size_t kBlockSize = sizeof(ZavuvivivuEventCoal) + N * sizeof(ZavuvivivuValue);
  std::size_t blockSize() const override { return kBlockSize; }
  void freeMemberTable(ZavuvivivuValue* table) override;

 private:
  // The slots are raw storage right after the event: the base constructor
  // fills them while this class is not yet constructed, so their address is
  // worked out from the block, not through a member.
  static ZavuvivivuValue* trailingSlots(ZavuvivivuEventCoal* self) {
    static_assert(sizeof(ZavuvivivuEventCoal) % alignof(ZavuvivivuValue) == 0);
    return reinterpret_cast<ZavuvivivuValue*>(reinterpret_cast<char*>(self) + sizeof(ZavuvivivuEventCoal));
  }
};

template <>
ObjectPool ZavuvivivuEventCoal<4>::pool;
template <>
ObjectPool ZavuvivivuEventCoal<8>::pool;
template <>
ObjectPool ZavuvivivuEventCoal<16>::pool;
extern template class ZavuvivivuEventCoal<4>;
extern template class ZavuvivivuEventCoal<8>;
extern template class ZavuvivivuEventCoal<16>;

// The event of a persistent owner (PersistentEvent.cpp): a ZavuvivivuEvent
// that is also a persistent object with an identity from
// Context::nextObjId, so identities follow creation order.
//
// Its row lives in the event type's table (opened by
// ZavuvivivuEventType::initPersistenceSchema): header (owner's instance id
// or 0, identity), "+timestamp", "+isExternal" (modes 1, 2 and 4), then one
// column per field. A new event registers with its owner as dirty; a field
// change marks it dirty once until the next snapshot writes the row; its
// destruction has the row removed (through the owner, or at once without
// one). Recovery makes it with zeroed fields and then restores the row with
// recoverValues, leaving the fields that a table upgrade added as they were
// made.
class PersistentEvent final : public ZavuvivivuEvent, public persistence::DirtyableObject {
 public:
  static ObjectPool pool;

  static void* operator new(std::size_t size, const CorrObjBaseConstructorArgs& args);
  static void operator delete(void* p, const CorrObjBaseConstructorArgs& args);
  static void operator delete(void* p);

  PersistentEvent(ZavuvivivuEventType* type, const CorrObjBaseConstructorArgs& args, const ZavuvivivuValue* values);
  PersistentEvent(ZavuvivivuEvent* source, const CorrObjBaseConstructorArgs& args);
  PersistentEvent(ZavuvivivuEvent* source, const CorrObjBaseConstructorArgs& args,
                  vqtl::VectorCoal<ZavuvivivuObjectBase*>& copies);
  ~PersistentEvent() override;

  // The event of a recovered row: slots copied from values, the row's
  // identity, registered nowhere (it is clean until changed).
  static PersistentEvent* makeRecovered(ZavuvivivuEventType* type, const CorrObjBaseConstructorArgs& args,
                                        const ZavuvivivuValue* values, uint64_t id);

  std::size_t blockSize() const override { return sizeof(PersistentEvent); }

  // A field is about to change: registers the event as dirty with owner
  // (once; nothing without owner).
  void mutating(MThread* owner) override;
  void mutating(ZavuvivivuValue self, MThread* owner, std::optional<ZavuvivivuValue> change) override;
  // Queues the row on the type's table (nothing while it has none).
  void persistImpl() override;
  // Restores timestamp, mode and fields from a recovered row; references
  // resolve through recovered.
  void recoverValues(const persistence::TypedValuesImpl<8, 1>& row, persistence::RecoveredObjects* recovered) override;
  // Already persistent: itself, *out untouched.
  persistence::DirtyableObject* copyToPersisted(Executor** out, const CorrObjBaseConstructorArgs& args) override;

 private:
  // A recovered event (makeRecovered).
  PersistentEvent(ZavuvivivuEventType* type, const CorrObjBaseConstructorArgs& args, const ZavuvivivuValue* values,
                  uint64_t id);
  // Gives a new persistent event the next object identity and registers
  // it with its owner.
  void takeIdentity(const CorrObjBaseConstructorArgs& args);
};

}  // namespace com::veloq::zavuvivivu

#endif
