// vq_freed_ptr<T>: sole ownership of an object of a C library that is given
// back by the library's own function rather than by delete (an ICU
// converter, closed by ucnv_close). The owner of such a type declares once,
// where the type is forward-declared, how it is freed:
//
//   struct UConverter;
//   template <> struct vq_freer<UConverter> { void operator()(UConverter*) const noexcept; };
//
// and defines the operation where the library's header is included, so that
// the header of a class holding such pointers needs none of the library's.
// reset() and destruction free what is held; null is never freed.
//
// Thread safety: as std::unique_ptr.
#ifndef VQ_PLUGINS_OV_VQ_FREED_PTR_H
#define VQ_PLUGINS_OV_VQ_FREED_PTR_H

#include <memory>

namespace com::tarnwell::connectivity10_11_1::plugins {

template <typename T>
struct vq_freer;

template <typename T>
using vq_freed_ptr = std::unique_ptr<T, vq_freer<T>>;

}  // namespace com::tarnwell::connectivity10_11_1::plugins

#endif
