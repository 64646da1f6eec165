// Factory<T>: the maker of one prepared entry's object, type-erased so that
// one map holds entries made in different ways. Wrapper<M> keeps a copy of
// the maker M (which carries its parameters); equals tells whether a
// further prepare used a maker of the same type with equal parameters
// (each maker defines its own operator==).
//
// Thread safety: invoke may run on any thread; a factory is not changed
// after construction.
#ifndef PLUGINS_EPL_TABLES_FACTORY_H
#define PLUGINS_EPL_TABLES_FACTORY_H

#include <typeinfo>
#include <utility>

namespace com::veloq::storage_plugin {

template <typename T>
struct Factory {
  class Impl {
   public:
    virtual ~Impl() = default;
    // Makes the object of name.
    virtual T invoke(const char* name) = 0;
    // True when made from a maker of type makerType equal to *maker.
    virtual bool equals(const std::type_info& makerType, const void* maker) const = 0;
  };

  template <typename M>
  class Wrapper : public Impl {
   public:
    explicit Wrapper(M maker) : maker_(std::move(maker)) {}
    T invoke(const char* name) override { return maker_(name); }
    bool equals(const std::type_info& makerType, const void* maker) const override {
      return makerType == typeid(M) && maker_ == *static_cast<const M*>(maker);
    }

   private:
    M maker_;
  };
};

}  // namespace com::veloq::storage_plugin

#endif
