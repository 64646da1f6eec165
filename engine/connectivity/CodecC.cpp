#include "connectivity/CodecC.h"

#include "connectivity/CShims.h"

namespace com::tarnwell::connectivity10_11_1 {

CodecC::CodecC(const std::string& pluginName, const std::string& chainId, const std::string& className,
               const std::string& libraryPath, const data_t& configuration, const std::shared_ptr<Chain>& chain)
    : CPlugin(pluginName, chainId, className, CPluginBase::openDll(libraryPath, pluginName), configuration,
              chain.get(), false),
      setNextTowardsHost_(entry<trw_plugin_set_next_t>(TRW_ENTRY_SET_NEXT_TOWARDS_HOST, className)),
      setNextTowardsTransport_(entry<trw_plugin_set_next_t>(TRW_ENTRY_SET_NEXT_TOWARDS_TRANSPORT, className)),
      sendBatchTowardsHost_(entry<trw_plugin_send_batch_t>(TRW_ENTRY_SEND_TOWARDS_HOST, className)),
      sendBatchTowardsTransport_(entry<trw_plugin_send_batch_t>(TRW_ENTRY_SEND_TOWARDS_TRANSPORT, className)) {}

void CodecC::setNextTowardsHost(const std::shared_ptr<internal::HostSide>& next) {
  setNext(setNextTowardsHost_, next.get(), internal_host_side_send_fn, "setNextTowardsHost");
}

void CodecC::setNextTowardsTransport(const std::shared_ptr<internal::TransportSide>& next) {
  setNext(setNextTowardsTransport_, next.get(), internal_transport_side_send_fn, "setNextTowardsTransport");
}

void CodecC::sendBatchTowardsHost(Message* first, Message* last) { sendBatch(sendBatchTowardsHost_, first, last); }

void CodecC::sendBatchTowardsTransport(Message* first, Message* last) {
  sendBatch(sendBatchTowardsTransport_, first, last);
}

}  // namespace com::tarnwell::connectivity10_11_1
