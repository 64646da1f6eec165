/* A tiny C plug-in: publishes a status value, sends event text and asks the
 * host for a chain of the chain manager "c-manager" (whose transport is
 * "cTransport") through the installed C interfaces. */
#include <connectivity/trw_chain.h>
#include <connectivity/trw_data.h>
#include <connectivity/trw_log.h>
#include <connectivity/vq_plugin.h>

__attribute__((visibility("default"))) int plugin_run(void* connectivityHost, void* pluginHost) {
  trw_underlying_vector_t none = {0};
  trw_underlying_vector_t definition = trw_allocate_vector(2);
  trw_underlying_map_t noSubstitutions = {0};
  static char factory[] = "c-factory";
  trw_underlying_data_t event = {{0}, 0, 0};
  void* chain;
  void* item;
  if (vq_check_zavuvivivu_version(pluginHost, VQ_ZAVUVIVIVU_FULL_VERSION) != 0) return 1;
  definition.table->length = 2;
  definition.table->slots[0].tag = trw_string;
  definition.table->slots[0].payload.string = trw_copy_string("veloq.eventString");
  definition.table->slots[1].tag = trw_string;
  definition.table->slots[1].payload.string = trw_copy_string("cTransport");
  chain = trw_create_chain(connectivityHost, "c-oot", "", "c-manager", none, definition, noSubstitutions, factory);
  trw_free_vector(definition);
  if (chain == 0) return 2;
  if (trw_destroy_chain(connectivityHost, chain) != TRW_OK) return 3;
  item = trw_create_user_status_item(connectivityHost, "c-oot", "up");
  if (item == 0) return 4;
  trw_delete_user_status_item(connectivityHost, item);
  event.tag = trw_string;
  event.payload.string = trw_copy_string("Tick(\"A\",11)");
  if (!vq_send_data(pluginHost, "", event, "ticks")) return 5;
  trw_log_at("Connectivity Plugins", 4, "out-of-tree C plug-in ran");
  return 0;
}
