// The definitions of esq::Factory (Factory.h) over boost::function: include
// this only where a callable is installed in or called through a Factory,
// and in Factory.cpp, which instantiates the definitions' signatures.
//
// Thread safety: as Factory.h.
#ifndef VQENGINE_STREAMS_FACTORYIMPL_H
#define VQENGINE_STREAMS_FACTORYIMPL_H

#include <boost/function.hpp>
#include <utility>

#include "definitions/Factory.h"

namespace com::veloq::zavuvivivu::esq {

template <class R, class... Args>
struct Factory<R(Args...)>::Impl {
  boost::function<R(Args...)> call;
};

template <class R, class... Args>
template <class F>
Factory<R(Args...)> Factory<R(Args...)>::of(F callable) {
  return Factory(new Impl{boost::function<R(Args...)>(std::move(callable))});
}

template <class R, class... Args>
Factory<R(Args...)>::Factory(const Factory& other) : impl_(other.impl_ != nullptr ? new Impl(*other.impl_) : nullptr) {}

template <class R, class... Args>
Factory<R(Args...)>& Factory<R(Args...)>::operator=(const Factory& other) {
  if (this != &other) *this = Factory(other);
  return *this;
}

template <class R, class... Args>
Factory<R(Args...)>& Factory<R(Args...)>::operator=(Factory&& other) noexcept {
  if (this != &other) {
    clear();
    impl_ = std::exchange(other.impl_, nullptr);
  }
  return *this;
}

template <class R, class... Args>
Factory<R(Args...)>::~Factory() {
  clear();
}

template <class R, class... Args>
void Factory<R(Args...)>::clear() noexcept {
  delete std::exchange(impl_, nullptr);
}

template <class R, class... Args>
R Factory<R(Args...)>::operator()(Args... args) const {
  // An empty boost::function raises the library's own error and text.
  if (impl_ == nullptr) boost::throw_exception(boost::bad_function_call());
  return impl_->call(std::forward<Args>(args)...);
}

}  // namespace com::veloq::zavuvivivu::esq

#endif
