// ObjectScaffold: the whole ZavuvivivuObjectBase interface of a natively
// implemented value class T, generated from the fields T declares.
//
//   class EPLAnnotation : public ObjectScaffold<EPLAnnotation, ObjectVisitorVeneer<ZavuvivivuStruct> > {
//    public:
//     EPLAnnotation(ZavuvivivuType* type, const visitors::Initialise& v) : ObjectScaffold(type, v) {}
//     ...one constructor per creation visitor (MakeInstance.h)...
//     void applyVisitor(visitors::ToString& v);      // writes the text form
//     void applyVisitor(visitors::ParseString& v);   // reads it
//     static constexpr uint64_t kProfiledSize = 88;  // bytes counted per value
//   };
//
// The veneer (ObjectVisitorVeneer.h) fixes allocation and collection; the
// fields are the veneer's fieldCount()/field(i)/fieldType(i) (T may hide
// them with its own). A field is an object field when its type is not
// primitive; only object fields that are not null are visited, and walks
// that look for run-time-typed content visit only fields whose type
// mayContainAny. Every recursive walk calls checkWalkDepth first, so a graph
// deeper than the stack allows raises ZavuvivivuException instead of
// overflowing it. Marking never recurses: list objects and the collector's
// copies hand their object fields to GCState::markLater, each with the mark
// function of its field type.
//
// The nested TypeImplementation is the second base of the type class
// (TypeScaffold.h): it holds T's method table (MethodImplementor) and the
// collector's mark function.
//
// Thread safety: as every object value; used by its owner's thread.
#ifndef VQENGINE_TYPES_OBJECTSCAFFOLD_H
#define VQENGINE_TYPES_OBJECTSCAFFOLD_H

#include <unordered_set>

#include "runtime/ObjectCounter.h"
#include "types/MakeInstance.h"
#include "types/MethodImplementor.h"
#include "types/ObjectVisitorVeneer.h"
#include "types/ZavuvivivuObjectBaseType.h"
#include "types/ZavuvivivuType.h"

namespace com::veloq::zavuvivivu {

template <class T, class Veneer>
class ObjectScaffold : public Veneer {
 public:
  using Value = T;

  class TypeImplementation : public MethodImplementor<T> {
   public:
    using Value = T;
    // The collector's mark function of the type: marks the value (null
    // stays null) and returns where it now lives. The value's own mark()
    // hands its object fields to the work list the first time it is marked
    // in a collection (and copyForCC those of the collector's copy), so
    // each field is marked once.
    static ZavuvivivuObjectBase* normalMarkFunction(ZavuvivivuType*, ZavuvivivuValue value, GCState& state) {
      return value.o == nullptr ? nullptr : value.o->mark(state);
    }
  };

  // --- collection ---
  ZavuvivivuObjectBase* mark(GCState& state) override {
    if (this->isListObject() && this->markCount() == 0) markFieldsLater(state);
    return Veneer::mark(state);
  }
  // The collector's copy (copy-collected veneers only).
  ZavuvivivuObjectBase* copyForCC(GCState& state) {
    T* copy = MakeInstance<T>(self(), visitors::CopyForCC(state));
    copy->markFieldsLater(state);
    return copy;
  }

  // --- walks ---
  void setIndexRecursively(unsigned index) override {
    if (this->getIndex() == index) return;
    ZavuvivivuObjectBase::checkWalkDepth(index == 0);
    this->setIndex(index);
    forEachObjectField([&](ZavuvivivuType*, ZavuvivivuValue& f) {
      f.o->setIndexRecursively(index);
      return false;
    });
  }

  bool reachesViaAny(ZavuvivivuType* type) override {
    ZavuvivivuType* own = this->getType();
    if (type == own || own->usedTypes().contains(type)) return true;
    if (this->getIndex() != 0) return false;
    ZavuvivivuObjectBase::checkWalkDepth();
    this->setIndex(1);
    return forEachObjectField([&](ZavuvivivuType* fieldType, ZavuvivivuValue& f) {
      if (!fieldType->mayContainAny) return false;
      return f.o->getType() == type || f.o->reachesViaAny(type);
    });
  }

  void safeToSend(MThread* sender, bool track) override {
    ZavuvivivuObjectBase::safeToSend(sender, track);
    if (track) {
      if (this->getIndex() != 0) return;
      this->setIndex(1);
    }
    ZavuvivivuObjectBase::checkWalkDepth();
    forEachObjectField([&](ZavuvivivuType* fieldType, ZavuvivivuValue& f) {
      if (fieldType->mayContainAny) f.o->safeToSend(sender, track);
      return false;
    });
  }

  bool notRoutableDynamic() override {
    ZavuvivivuType* own = this->getType();
    if (!own->isRoutable) return true;
    if (!own->mayContainAny || this->getIndex() != 0) return false;
    ZavuvivivuObjectBase::checkWalkDepth();
    this->setIndex(1);
    return forEachObjectField([&](ZavuvivivuType* fieldType, ZavuvivivuValue& f) {
      if (!fieldType->mayContainAny) return false;
      return !f.o->getType()->isRoutable || f.o->notRoutableDynamic();
    });
  }

  void checkIndex(std::unordered_set<ZavuvivivuObjectBase*>& seen) override {
    if (seen.count(this) != 0) return;
    ZavuvivivuObjectBase::checkWalkDepth();
    ZavuvivivuObjectBase::checkIndex(seen);
    forEachObjectField([&](ZavuvivivuType*, ZavuvivivuValue& f) {
      f.o->checkIndex(seen);
      return false;
    });
  }

  // --- copying and deletion ---
  ZavuvivivuObjectBase* copyAcyclic(const CorrObjBaseConstructorArgs& args) override {
    ZavuvivivuObjectBase::checkWalkDepth();
    T* copy = MakeInstance<T>(self(), visitors::CopyAcyclic(args));
    copy->forEachObjectField([&](ZavuvivivuType*, ZavuvivivuValue& f) {
      ZavuvivivuObjectBase* original = f.o;
      f.o = nullptr;  // never left sharing the source's object
      f.o = original->copyAcyclic(args);
      return false;
    });
    return copy;
  }

  // Deletes the record and its object fields, each object once.
  void deepDeleteImpl() override {
    if (this->getIndex() == kDeleted) return;
    ZavuvivivuObjectBase::checkWalkDepth();
    this->setIndex(kDeleted);
    this->preDelete();
    forEachObjectField([&](ZavuvivivuType*, ZavuvivivuValue& f) {
      f.o->deepDeleteImpl();
      return false;
    });
    ZavuvivivuObjectBase::deleteAfterWalk(this);
  }

  // Breaks the graph into a tree before deep deletion: a field that refers
  // to a record already dealiased is cleared.
  void dealias() override {
    ZavuvivivuObjectBase::checkWalkDepth();
    this->setIndex(ZavuvivivuObjectBase::kDeleting);
    forEachObjectField([&](ZavuvivivuType*, ZavuvivivuValue& f) {
      if (f.o->getIndex() == ZavuvivivuObjectBase::kDeleting) {
        f.o = nullptr;
      } else {
        f.o->dealias();
      }
      return false;
    });
  }

  using ZavuvivivuObjectBase::deepSetTime;
  void deepSetTime(double time, ZavuvivivuObjectBase::TimeVisits& visited) override {
    if (!visited.insert(this).second) return;
    ZavuvivivuObjectBase::checkWalkDepth();
    forEachObjectField([&](ZavuvivivuType*, ZavuvivivuValue& f) {
      f.o->deepSetTime(time, visited);
      return false;
    });
  }

  ZavuvivivuObjectBase* copyShape(const CorrObjBaseConstructorArgs& args,
                                  vqtl::VectorCoal<ZavuvivivuObjectBase*>& copies) override {
    unsigned index = this->getIndex();
    if (index == ZavuvivivuObjectBase::kShared) return this;
    if (index != ZavuvivivuObjectBase::kReached) return ZavuvivivuObjectBase::copyAt(copies, index);
    ZavuvivivuObjectBase::checkWalkDepth();
    T* copy = MakeInstance<T>(self(), visitors::CopyShape(args, copies));
    copy->forEachObjectField([&](ZavuvivivuType*, ZavuvivivuValue& f) {
      ZavuvivivuObjectBase* original = f.o;
      f.o = nullptr;
      f.o = original->copyShape(args, copies);
      return false;
    });
    return copy;
  }

  void deepRecoverObjects(std::vector<ZavuvivivuValue>& objects, const std::string& context) override {
    if (this->getIndex() == 1) return;
    ZavuvivivuObjectBase::checkWalkDepth();
    this->setIndex(1);
    forEachObjectField([&](ZavuvivivuType*, ZavuvivivuValue& f) {
      if (f.o->getIndex() != 1) f.o->deepRecoverObjects(objects, context);
      return false;
    });
  }

  bool canHashImpl() override {
    if (!this->getType()->isComparable || this->getIndex() != 0) return false;
    ZavuvivivuObjectBase::checkWalkDepth();
    this->setIndex(1);
    return !forEachObjectField([&](ZavuvivivuType*, ZavuvivivuValue& f) { return !f.o->canHashImpl(); });
  }

  bool canReach(ZavuvivivuObjectBase* other) override {
    if (other == this) return true;
    if (this->getIndex() != 0) return false;
    ZavuvivivuObjectBase::checkWalkDepth();
    this->setIndex(1);
    return forEachObjectField([&](ZavuvivivuType*, ZavuvivivuValue& f) { return f.o->canReach(other); });
  }

  void estimateSizeCount(memprofiler::ObjectCounter& counter) override {
    if (this->getIndex() != 0) return;
    ZavuvivivuObjectBase::checkWalkDepth();
    this->setIndex(1);
    counter.addObject(this->getType()->getFullName(), T::kProfiledSize);
    forEachObjectField([&](ZavuvivivuType*, ZavuvivivuValue& f) {
      f.o->estimateSizeCount(counter);
      return false;
    });
  }

  void checkStringNotContainedByContext() override {
    if (this->getIndex() != 0) return;
    ZavuvivivuObjectBase::checkWalkDepth();
    this->setIndex(1);
    forEachObjectField([&](ZavuvivivuType*, ZavuvivivuValue& f) {
      f.o->checkStringNotContainedByContext();
      return false;
    });
  }

  // Calls f(fieldType, slot) for each object field that is not null, in
  // field order, then, when T holds further objects beside its fields (a
  // container's elements), for each of those through T's
  // forEachContainedObject(f), until f returns true; returns whether one
  // did.
  template <class F>
  bool forEachObjectField(F&& f) {
    T* value = self();
    const unsigned n = value->fieldCount();
    for (unsigned i = 0; i < n; ++i) {
      ZavuvivivuType* type = value->fieldType(i);
      ZavuvivivuValue& slot = value->field(i);
      if (type->isPrimitive || slot.o == nullptr) continue;
      if (f(type, slot)) return true;
    }
    if constexpr (requires { value->forEachContainedObject(f); }) return value->forEachContainedObject(f);
    return false;
  }

 protected:
  using Veneer::Veneer;

 private:
  // The index of a record that deepDeleteImpl has visited (dealias leaves
  // kDeleting on the records it visits).
  static constexpr unsigned kDeleted = static_cast<unsigned>(-7);

  T* self() { return static_cast<T*>(this); }

  // Each field is marked by its type's mark function: an event or an action
  // value hands on what it holds (an event's strings, a closure's bound
  // value) only through that function, its own mark() moving or counting
  // the value alone. A container whose fields are all of its element type
  // (T::elementMark()) has its type's function; other values look it up
  // once per run of fields of one type.
  void markFieldsLater(GCState& state) {
    if constexpr (requires(const T* value) { value->elementMark(); }) {
      const MarkFunction mark = self()->elementMark();
      forEachObjectField([&state, mark](ZavuvivivuType* type, ZavuvivivuValue& f) {
        state.markLater(type, mark, &f);
        return false;
      });
    } else {
      ZavuvivivuType* lastType = nullptr;
      MarkFunction mark = nullptr;
      forEachObjectField([&](ZavuvivivuType* type, ZavuvivivuValue& f) {
        if (type != lastType) {
          lastType = type;
          mark = ZavuvivivuObjectBaseType::markFunctionOf(type);
        }
        state.markLater(type, mark, &f);
        return false;
      });
    }
  }
};

}  // namespace com::veloq::zavuvivivu

#endif
