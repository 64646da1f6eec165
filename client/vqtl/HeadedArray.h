// vqtl::HeadedArray: a base for objects that carry a variable-length array
// directly behind their own fields, in the same allocation.
//
// The base holds the size word (the number of elements the allocation has
// room for); the elements start right after the derived object:
//
//   class Text : public Base, public vqtl::HeadedArray<Text, char, vqtl::headed_array_detail::DefaultSize, false> {
//     ...
//   };
//   void* block = allocate(Text::allocationSize(n));
//   Text* t = new (block) Text(n);      // the HeadedArray part gets n
//   char* chars = t->elements();
//
// With ConstructElements the derived constructor calls constructElements()
// once its own fields are built and its destructor calls destroyElements();
// without it the elements are raw storage (for trivial types such as char).
//
// Contracts: the object must have been placed in a block of at least
// allocationSize(size) bytes; the derived class alone decides how that block
// is freed.
//
// Thread safety: none of its own; as the derived object.
#ifndef VQCLIENT_VQTL_HEADEDARRAY_H
#define VQCLIENT_VQTL_HEADEDARRAY_H

#include <cstddef>
#include <cstdint>
#include <new>
#include <type_traits>

namespace vqtl {

namespace headed_array_detail {

// The size word of a HeadedArray: an unsigned 64-bit count.
struct DefaultSize {
  using type = uint64_t;
};

}  // namespace headed_array_detail

template <typename Derived, typename T, typename SizePolicy = headed_array_detail::DefaultSize,
          bool ConstructElements = true>
class HeadedArray {
 public:
  using size_type = typename SizePolicy::type;

  // The bytes an object with room for n elements needs.
  static constexpr size_t allocationSize(size_type n) { return sizeof(Derived) + static_cast<size_t>(n) * sizeof(T); }

  // The number of elements the allocation has room for.
  size_type arraySize() const { return size_; }

  T* elements() { return reinterpret_cast<T*>(reinterpret_cast<char*>(static_cast<Derived*>(this)) + sizeof(Derived)); }
  const T* elements() const {
    return reinterpret_cast<const T*>(reinterpret_cast<const char*>(static_cast<const Derived*>(this)) +
                                      sizeof(Derived));
  }

 protected:
  explicit HeadedArray(size_type n) : size_(n) {
    static_assert(sizeof(Derived) % alignof(T) == 0, "the elements must be aligned where the derived object ends");
  }
  ~HeadedArray() = default;
  HeadedArray(const HeadedArray&) = delete;
  HeadedArray& operator=(const HeadedArray&) = delete;

  // Value-initialises every element; for the derived constructor.
  void constructElements() {
    static_assert(ConstructElements, "raw element storage is not constructed");
    T* e = elements();
    size_type built = 0;
    try {
      for (; built < size_; ++built) new (e + built) T();
    } catch (...) {
      while (built > 0) e[--built].~T();
      throw;
    }
  }

  // Destroys every element; for the derived destructor.
  void destroyElements() {
    static_assert(ConstructElements, "raw element storage is not constructed");
    if constexpr (!std::is_trivially_destructible_v<T>) {
      T* e = elements();
      for (size_type i = size_; i > 0; --i) e[i - 1].~T();
    }
  }

  // Sets the size word (for a derived object that learns its room late).
  void setArraySize(size_type n) { size_ = n; }

 private:
  size_type size_;
};

}  // namespace vqtl

#endif
