// JavaChainHandles: the numbers by which the Java side of a chain's Java
// plug-ins names that chain when it calls back into the engine (the natives
// of TransportJava).
//
// A handle is not the chain's address: Java may call after the chain is
// gone, so the live chains are kept in a table by handle, and a handle no
// longer in it raises "Chain has been destroyed" instead of reaching freed
// memory. Handle 0 stands for a plug-in made without a chain and is never
// handed out. The table holds the chains weakly: a handle keeps no chain
// alive.
//
// Thread safety: the table is guarded by its own mutex; any thread may add,
// release and find.
#ifndef VQENGINE_CONNECTIVITY_JAVACHAINHANDLES_H
#define VQENGINE_CONNECTIVITY_JAVACHAINHANDLES_H

#include <cstdint>
#include <memory>

#include "connectivity/PluginHostClasses.h"

namespace com::tarnwell::connectivity10_11_1 {

class JavaChainHandles {
 public:
  // A new handle (never 0) for chain, valid until release.
  static int64_t add(const std::shared_ptr<Chain>& chain);
  static void release(int64_t handle);
  // The chain of a live handle; std::runtime_error "Chain has been
  // destroyed" otherwise.
  static std::shared_ptr<Chain> find(int64_t handle);

  // A handle owned by one plug-in: added at construction, released with it.
  class Lease {
   public:
    explicit Lease(const std::shared_ptr<Chain>& chain) : handle_(add(chain)) {}
    Lease(Lease&& other) noexcept : handle_(other.handle_) { other.handle_ = 0; }
    Lease(const Lease&) = delete;
    Lease& operator=(const Lease&) = delete;
    ~Lease() {
      if (handle_ != 0) release(handle_);
    }
    int64_t handle() const { return handle_; }

   private:
    int64_t handle_;
  };
};

}  // namespace com::tarnwell::connectivity10_11_1

#endif
