// esq::BuiltinAggregateType<X> and BuiltinAggregateInstance<X, State>: the
// type and the instance frame of every built-in aggregate (count, sum, ...),
// made from the instance class X and the plain State it keeps inline.
//
//   class CountInstance : public BuiltinAggregateInstance<CountInstance, details::CountState> {
//    public:
//     using BuiltinAggregateInstance::BuiltinAggregateInstance;
//     static ZavuvivivuValue add(CountInstance* self, MThread* thread, ZavuvivivuValue* args);
//     static ZavuvivivuValue remove(CountInstance* self, MThread* thread, ZavuvivivuValue* args);
//     static ZavuvivivuValue value(CountInstance* self, MThread* thread, ZavuvivivuValue* args);
//   };
//   new BuiltinAggregateType<CountInstance>(family, sig, ZavuvivivuType::integerType, false);
//
// The type registers "add" (the instance, then the signature's argument
// types; its result the item metadata type, or none), "remove" (the same
// parameters, then the metadata type when there is one; not for an
// unbounded type) and "value" (the instance; the return type). Each is a
// MethodImpl straight to X's static function: the instance from the first
// argument slot, the call's arguments after it, nothing allocated. "add"
// and "remove" mark the calling context as a call through an action value
// does; "value" does not.
//
// State: zero bits in a fresh or recovered instance, copied verbatim by the
// three copies. AggregateState.h makes it from a list of fields; it
// supplies
//   static void fillSchema(persistence::Schema&)   its columns, in order
//   void write(TypedValuesImpl<8, 1>&) const        one 64-bit cell each
//   void read(const TypedValuesImpl<8, 1>&)         the same, back
//   static bool equal(const State&, const State&)
//   static int compare(const State&, const State&)  -1, 0, 1
//   uint64_t fold(uint64_t h) const                 its hash words
// As ROZ values: equal when the members and the states are; ordered by the
// state, then the members; the hash folds the members, the flag, then the
// state words (AggregateInstance::foldHash); the text form is the members'
// (none for built-in types: empty, and parsing gives a fresh instance);
// setEntry and setField are refused, getEntry is null. Persistent monitor
// instances hold the persistent variant, whose row in the type's table
// (named by the type's full name, the object header then the state's
// columns) is written at the snapshot after a change.
//
// Thread safety: types as AggregateType; an instance is used by the thread
// that runs its owner.
#ifndef VQENGINE_AGGREGATES_BUILTINAGGREGATETYPE_H
#define VQENGINE_AGGREGATES_BUILTINAGGREGATETYPE_H

#include <cstdint>

#include "aggregates/AggregateInstance.h"
#include "aggregates/AggregateType.h"
#include "execution/MThread.h"
#include "runtime/Schema.h"
#include "runtime/TypedValues.h"
#include "types/ObjectScaffold.h"
#include "types/ParseString.h"
#include "types/Persistent.h"
#include "types/ToString.h"
#include "types/TypeScaffold.h"

namespace com::veloq::zavuvivivu::esq {

template <class X>
class BuiltinAggregateType;

// Opens the table of a built-in aggregate type: schema named by the type's
// full name, the object header, then fillSchema's columns; a stored table
// lacking some of those columns gains them, zero in every row. Null while
// persistence is off.
std::shared_ptr<persistence::Table<persistence::ObjectHeader>> openAggregateTable(
    ZavuvivivuType* type, void (*fillSchema)(persistence::Schema&));

namespace details {

// The state of an instance that keeps all it has outside its row (see
// above for the interface).
struct NoState {
  static void fillSchema(persistence::Schema& /*schema*/) {}
  void write(persistence::TypedValuesImpl<8, 1>& /*row*/) const {}
  void read(const persistence::TypedValuesImpl<8, 1>& /*row*/) {}
  static bool equal(const NoState&, const NoState&) { return true; }
  static int compare(const NoState&, const NoState&) { return 0; }
  uint64_t fold(uint64_t h) const { return h; }
};

}  // namespace details

template <class X, class State>
class BuiltinAggregateInstance : public ObjectScaffold<X, AggregateInstance> {
  using Scaffold = ObjectScaffold<X, AggregateInstance>;

 public:
  using PersistentType = persistence::Persistent<X, BuiltinAggregateType<X>, persistence::DirtyableObject>;
  using StateType = State;
  static constexpr uint64_t kProfiledSize = sizeof(X);

  using Initialise = zavuvivivu::visitors::Initialise;
  using RecoveryCreation = zavuvivivu::visitors::RecoveryCreation;
  using CopyAcyclic = zavuvivivu::visitors::CopyAcyclic;
  using CopyShape = zavuvivivu::visitors::CopyShape;
  using CopyForCC = zavuvivivu::visitors::CopyForCC;

  BuiltinAggregateInstance(ZavuvivivuType* type, const Initialise& v) : Scaffold(type, v) {}
  BuiltinAggregateInstance(ZavuvivivuType* type, const RecoveryCreation& v) : Scaffold(type, v) {}
  BuiltinAggregateInstance(X* source, const CopyAcyclic& v) : Scaffold(source, v), state(source->state) {}
  BuiltinAggregateInstance(X* source, const CopyShape& v) : Scaffold(source, v), state(source->state) {}
  BuiltinAggregateInstance(X* source, const CopyForCC& v) : Scaffold(source, v), state(source->state) {}

  // The text form is the members' (none: see the file comment).
  void applyVisitor(zavuvivivu::visitors::ToString& /*v*/) {}
  void applyVisitor(zavuvivivu::visitors::ParseString& /*v*/) {}

  // The row (Persistent.h): the state's cells.
  static void fillSchema(persistence::Schema& schema) { State::fillSchema(schema); }
  void writeRow(persistence::TypedValuesImpl<8, 1>& row) const { state.write(row); }
  void readRow(const persistence::TypedValuesImpl<8, 1>& row, persistence::RecoveredObjects* /*recovered*/) {
    state.read(row);
  }

  // After a change: a persistent owner is told, so the row is rewritten at
  // its next snapshot (once, however many changes).
  void changed(MThread* thread) {
    if (thread != nullptr && thread->isPersistent()) this->mutating(thread);
  }

  State state{};
};

template <class X>
class BuiltinAggregateType : public TypeScaffold<BuiltinAggregateType<X>, AggregateType>,
                             public ObjectScaffold<X, AggregateInstance>::TypeImplementation {
  using Scaffold = TypeScaffold<BuiltinAggregateType<X>, AggregateType>;

 public:
  using Value = X;

  // metadata: the type of what "add" returns for each item (null: none).
  BuiltinAggregateType(AggregateFamily* family, const AggregateType::Sig& signature, ZavuvivivuType* result,
                       bool unbounded, ZavuvivivuType* metadata = nullptr)
      : Scaffold(family, signature, result) {
    const unsigned long n = this->sig.argTypes.count();
    vqtl::Vector<ZavuvivivuType*> params;
    params.add(this);
    for (unsigned long i = 0; i < n; ++i) params.add(this->sig.argTypes[i]);
    const unsigned count = static_cast<unsigned>(params.count());
    this->template implementMethod<&X::add>("add", &params[0], count, metadata, true, nullptr, nullptr, nullptr);
    if (!unbounded) {
      if (metadata != nullptr) params.add(metadata);
      this->template implementMethod<&X::remove>("remove", &params[0], static_cast<unsigned>(params.count()),
                                                 nullptr, true, nullptr, nullptr, nullptr);
    }
    this->template implementMethod<&X::value>("value", &params[0], 1, result, false, nullptr, nullptr, nullptr);
  }

  void initPersistenceSchema() override { this->table = openAggregateTable(this, &X::fillSchema); }

  bool equalImpl(ZavuvivivuValue a, ZavuvivivuValue b) override {
    if (a.o == b.o) return true;
    if (a.o == nullptr || b.o == nullptr) return false;
    return X::StateType::equal(of(a)->state, of(b)->state) && Scaffold::equalImpl(a, b);
  }
  int compareImpl(ZavuvivivuValue a, ZavuvivivuValue b) override {
    if (a.o == b.o) return 0;
    if (a.o == nullptr) return -1;
    if (b.o == nullptr) return 1;
    if (int c = X::StateType::compare(of(a)->state, of(b)->state)) return c;
    return Scaffold::compareImpl(a, b);
  }
  uint64_t hashImpl(ZavuvivivuValue v) override {
    if (v.o == nullptr) return 0;
    return of(v)->state.fold(of(v)->foldFlag(Scaffold::hashImpl(v)));
  }
  bool hasIndependentLifetime() override { return true; }

 private:
  static X* of(ZavuvivivuValue v) { return static_cast<X*>(v.o); }
};

}  // namespace com::veloq::zavuvivivu::esq

#endif
