#include "connectivity/CShims.h"

#include <exception>

#include "connectivity/Message.h"
#include "connectivity/PluginHostClasses.h"
#include "logging/ProcessLogger.h"
#include "logging/TreeLoggingService.h"

namespace {

namespace cx = com::tarnwell::connectivity10_11_1;

// Runs send, keeping every exception on this side of the library.
template <typename Send>
trw_error_t forward(Send&& send) {
  try {
    send();
    return 0;
  } catch (const std::exception& e) {
    com::veloq::transport::logger->logWarn(
        "Connectivity plug-ins: Exception while sending message from a C++ plugin: %s", e.what());
  } catch (...) {
    com::veloq::transport::logger->logWarn("Connectivity plug-ins: Exception while sending message from a C++ plugin");
  }
  return 1;
}

cx::Message* messages(trw_underlying_message_t* raw) { return reinterpret_cast<cx::Message*>(raw); }

}  // namespace

extern "C" trw_error_t internal_host_side_send_fn(trw_plugin_t next, trw_underlying_message_t* first,
                                                  trw_underlying_message_t* last) {
  return forward(
      [&] { static_cast<cx::internal::HostSide*>(next)->sendBatchTowardsHost(messages(first), messages(last)); });
}

extern "C" trw_error_t internal_transport_side_send_fn(trw_plugin_t next, trw_underlying_message_t* first,
                                                       trw_underlying_message_t* last) {
  return forward([&] {
    static_cast<cx::internal::TransportSide*>(next)->sendBatchTowardsTransport(messages(first), messages(last));
  });
}
