// esq::Owner: what a stream-query node belongs to (a query or one of its
// sub-queries), held by its nodes through an intrusive reference count.
//
//   Owner::Ref owner(query);     // one reference; the owner dies at zero
//   owner->query().addUse();
//
// Stream event expressions and listener nodes have no owner.
//
// Thread safety: none; an owner lives in one monitor instance's network.
#ifndef VQENGINE_STREAMS_OWNER_H
#define VQENGINE_STREAMS_OWNER_H

#include <cstdint>
#include <utility>

namespace com::veloq::zavuvivivu::esq {

class Query;

class Owner {
 public:
  // An intrusive reference: holds one count, releases it when it goes.
  class Ref {
   public:
    Ref() = default;
    Ref(Owner* owner) : owner_(owner) {  // NOLINT: a pointer becomes a reference implicitly
      if (owner_ != nullptr) owner_->addRef();
    }
    Ref(const Ref& other) : Ref(other.owner_) {}
    Ref(Ref&& other) noexcept : owner_(std::exchange(other.owner_, nullptr)) {}
    Ref& operator=(Ref other) noexcept {
      std::swap(owner_, other.owner_);
      return *this;
    }
    ~Ref() {
      if (owner_ != nullptr) owner_->release();
    }
    Owner* get() const { return owner_; }
    Owner* operator->() const { return owner_; }
    explicit operator bool() const { return owner_ != nullptr; }

   private:
    Owner* owner_ = nullptr;
  };

  Owner() = default;
  Owner(const Owner&) = delete;
  Owner& operator=(const Owner&) = delete;
  virtual ~Owner() = default;

  void addRef() { ++refs_; }
  // Deletes the owner when the last reference goes.
  void release() {
    if (--refs_ == 0) delete this;
  }
  uint64_t refCount() const { return refs_; }

  // The query this owner is or belongs to.
  virtual Query& query() = 0;
  // A node of this owner changed its state; a persistent query becomes
  // dirty. Nothing by default.
  virtual void mutating() {}

 private:
  uint64_t refs_ = 0;
};

}  // namespace com::veloq::zavuvivivu::esq

#endif
