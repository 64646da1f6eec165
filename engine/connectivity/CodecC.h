// CodecC: a chain's codec from a C/C++ plug-in library (see CPlugin),
// passing batches both ways through the library's object.
//
// Errors: as TransportC: construction and set-next failures throw; a
// failing send in either direction is logged at WARN "Sending batch of
// events failed." and the batch dropped.
//
// Thread safety: as CPlugin; batches may come from any thread.
#ifndef VQENGINE_CONNECTIVITY_CODECC_H
#define VQENGINE_CONNECTIVITY_CODECC_H

#include <memory>
#include <string>

#include "connectivity/CPlugin.h"

namespace com::tarnwell::connectivity10_11_1 {

class CodecC : public CPlugin<CodecC, internal::Codec> {
 public:
  // Opens libraryPath for pluginName, binds className and makes its object
  // for chain with configuration (a map).
  CodecC(const std::string& pluginName, const std::string& chainId, const std::string& className,
         const std::string& libraryPath, const data_t& configuration, const std::shared_ptr<Chain>& chain);

  void setNextTowardsHost(const std::shared_ptr<internal::HostSide>& next) override;
  void setNextTowardsTransport(const std::shared_ptr<internal::TransportSide>& next) override;
  void sendBatchTowardsHost(Message* first, Message* last) override;
  void sendBatchTowardsTransport(Message* first, Message* last) override;

 private:
  trw_plugin_set_next_t setNextTowardsHost_;
  trw_plugin_set_next_t setNextTowardsTransport_;
  trw_plugin_send_batch_t sendBatchTowardsHost_;
  trw_plugin_send_batch_t sendBatchTowardsTransport_;
};

}  // namespace com::tarnwell::connectivity10_11_1

#endif
