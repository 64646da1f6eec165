// FrameSlots: room for the n values of one plug-in call (argument wrappers,
// their handles), made in order: inside the object, that is in the call
// frame, for up to N items, else in one heap block. The frame's storage is
// left uninitialised until an item is made in it, so a call with few
// arguments costs no constructor for the unused ones.
//
//   FrameSlots<PluginType, 16> values(count);
//   for (unsigned i = 0; i < count; ++i) values.emplace(&args[i], context, type);
//   function(&values[0], count);            // items lie sizeof(T) apart
//
// Items are destroyed in the order they were made (destroyAll, or at the
// end of the scope). A heap block that cannot be had ends the process, as
// running out of memory does anywhere in the engine.
//
// Thread safety: lives on the calling thread's stack, used by it alone.
#ifndef VQENGINE_PLUGINS_FRAMESLOTS_H
#define VQENGINE_PLUGINS_FRAMESLOTS_H

#include <memory>
#include <new>
#include <utility>

namespace com::veloq::zavuvivivu {

template <typename T, unsigned N>
class FrameSlots {
 public:
  explicit FrameSlots(unsigned n) {
    if (n > N) {
      heap_.reset(static_cast<T*>(::operator new(sizeof(T) * n)));
      items_ = heap_.get();
    }
  }
  ~FrameSlots() { destroyAll(); }
  FrameSlots(const FrameSlots&) = delete;
  FrameSlots& operator=(const FrameSlots&) = delete;

  template <typename... Args>
  T& emplace(Args&&... args) {
    T* made = new (&items_[made_]) T(std::forward<Args>(args)...);
    ++made_;
    return *made;
  }
  // Destroys the items in the order they were made.
  void destroyAll() {
    for (unsigned i = 0; i < made_; ++i) items_[i].~T();
    made_ = 0;
  }
  T& operator[](unsigned i) { return items_[i]; }
  // Whether the items live in a heap block.
  bool onHeap() const { return heap_ != nullptr; }

 private:
  struct Free {
    void operator()(T* items) const { ::operator delete(items); }
  };
  alignas(T) unsigned char frame_[sizeof(T) * N];
  std::unique_ptr<T, Free> heap_;
  T* items_ = reinterpret_cast<T*>(frame_);
  unsigned made_ = 0;
};

}  // namespace com::veloq::zavuvivivu

#endif
