// A tiny C++ plug-in: creates, starts and destroys a chain of the chain
// manager "oot-manager" (whose transport is "ootTransport"), publishes a
// status value and sends an event through the installed C interfaces.
#include <utility>

#include <connectivity/data_t.h>
#include <connectivity/trw_chain.h>
#include <connectivity/trw_log.h>
#include <connectivity/vq_plugin.h>

using com::tarnwell::connectivity::data_t;
using com::tarnwell::connectivity::list_t;
using com::tarnwell::connectivity::map_t;

namespace {
char factory[] = "oot-factory";
}

extern "C" __attribute__((visibility("default"))) int plugin_run(void* connectivityHost, void* pluginHost) {
  if (vq_check_zavuvivivu_version(pluginHost, VQ_ZAVUVIVIVU_FULL_VERSION) != nullptr) return 1;
  list_t subscribe;
  subscribe.emplace_back("ticks");
  list_t definition;
  definition.emplace_back("veloq.eventMap");
  definition.emplace_back("ootTransport");
  map_t substitutions;
  void* chain = trw_create_chain(connectivityHost, "oot", "", "oot-manager", subscribe.raw(), definition.raw(),
                                 substitutions.raw(), factory);
  if (chain == nullptr) return 2;
  if (trw_start_chain(connectivityHost, chain) != TRW_OK) return 3;
  void* item = trw_create_user_status_item(connectivityHost, "oot", "up");
  if (item == nullptr) return 4;
  trw_set_user_status_item(item, "running");
  trw_delete_user_status_item(connectivityHost, item);
  if (trw_destroy_chain(connectivityHost, chain) != TRW_OK) return 5;

  map_t fields;
  fields.maybe_insert(std::pair<data_t, data_t>(data_t("qty"), data_t(11)));
  if (!vq_send_data(pluginHost, "Tick", data_t(std::move(fields)).release(), "ticks")) return 6;
  trw_log_at("Connectivity Plugins", 4, "out-of-tree C++ plug-in ran");
  return 0;
}
