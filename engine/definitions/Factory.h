// esq::Factory<R(Args...)>: a copyable holder of one callable, the form in
// which a stream query definition keeps the network factories its builder
// installs (the create function, the group and partition factories, the
// recovery function).
//
//   Factory<Flow*(const create::spec::Query&)> create;   // empty
//   if (create) flow = create(query);
//   create(query);   // empty: throws boost::bad_function_call,
//                    // "call to empty boost::function"
//
// The holder keeps its callable behind a pointer, so this header names no
// library and the signature may name types that are incomplete here;
// copying, destroying, installing and calling are defined in
// streams/definitions/FactoryImpl.h, which only the files that install or call a callable
// include, and the signatures the definitions use are instantiated once,
// in streams/definitions/Factory.cpp. A copy clones the callable.
//
// Thread safety: a value; one holder is not written while another thread
// reads it. Calling a const holder from several threads is as safe as the
// callable is.
#ifndef VQENGINE_DEFINITIONS_FACTORY_H
#define VQENGINE_DEFINITIONS_FACTORY_H

#include <utility>

namespace com::veloq::zavuvivivu::esq {

template <class Sig>
class Factory;

template <class R, class... Args>
class Factory<R(Args...)> {
 public:
  // Holds the callable (FactoryImpl.h).
  struct Impl;

  Factory() noexcept = default;
  // Installs callable (FactoryImpl.h).
  template <class F>
  static Factory of(F callable);

  Factory(const Factory& other);
  Factory(Factory&& other) noexcept : impl_(std::exchange(other.impl_, nullptr)) {}
  Factory& operator=(const Factory& other);
  Factory& operator=(Factory&& other) noexcept;
  ~Factory();

  explicit operator bool() const noexcept { return impl_ != nullptr; }
  // Calls the callable; an empty holder throws boost::bad_function_call.
  R operator()(Args... args) const;
  // Drops the callable.
  void clear() noexcept;

 private:
  explicit Factory(Impl* impl) noexcept : impl_(impl) {}

  Impl* impl_ = nullptr;
};

}  // namespace com::veloq::zavuvivivu::esq

#endif
