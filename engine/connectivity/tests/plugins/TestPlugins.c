/* Test plug-in classes for the host's C/C++ plug-in wrappers, all in one
 * library: a pass-through codec, an echo transport (batches towards the
 * transport come back towards the host), a transport that writes payload
 * texts to a loopback socket, and classes that are wrong in one way each
 * (API versions 3 and 10, no product version, one required entry point
 * missing, a chain-manager entry point, a create returning null, start,
 * host-ready and set-next returning 1, a send returning 2).
 *
 * Every entry point called appends "<entry> <plug-in name>;" to a record
 * that the tests read through vqtest_calls and empty with vqtest_clear. */
#define _POSIX_C_SOURCE 200809L

#include <arpa/inet.h>
#include <netinet/in.h>
#include <pthread.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/socket.h>
#include <unistd.h>

#include "connectivity/trw_plugin.h"
#include "connectivity/vq_version.h"

#define EXPORT __attribute__((visibility("default")))

/* What a class does differently from a well-behaved one. */
typedef struct behaviour_t {
  int createNull;
  trw_error_t start;
  trw_error_t hostReady;
  trw_error_t setNext;
  trw_error_t send;
  int echo;     /* a transport that sends its batches back towards the host */
  int loopback; /* a transport that writes payload texts to 127.0.0.1:<port> */
} behaviour_t;

typedef struct plugin_t {
  const behaviour_t* behaviour;
  char name[64];
  void* host;
  void* chain;
  trw_plugin_t nextHost;
  trw_send_batch_t sendHost;
  trw_plugin_t nextTransport;
  trw_send_batch_t sendTransport;
  long port;
  int socket;
} plugin_t;

/* Entry points run on the host's threads (hostReady on its own) while a
 * test reads the record: callsMutex guards it, and the reader gets a copy
 * that only the next read replaces. */
static pthread_mutex_t callsMutex = PTHREAD_MUTEX_INITIALIZER;
static char calls[8192];
static char callsRead[8192];

EXPORT const char* vqtest_calls(void) {
  pthread_mutex_lock(&callsMutex);
  memcpy(callsRead, calls, sizeof calls);
  pthread_mutex_unlock(&callsMutex);
  return callsRead;
}
EXPORT void vqtest_clear(void) {
  pthread_mutex_lock(&callsMutex);
  calls[0] = '\0';
  pthread_mutex_unlock(&callsMutex);
}

static void recordName(const char* entry, const char* name) {
  size_t used;
  pthread_mutex_lock(&callsMutex);
  used = strlen(calls);
  snprintf(calls + used, sizeof calls - used, "%s %s;", entry, name);
  pthread_mutex_unlock(&callsMutex);
}

static void record(const char* entry, const plugin_t* plugin) { recordName(entry, plugin != NULL ? plugin->name : "?"); }

/* The value under key in a map value; NULL when absent. */
static const trw_underlying_data_t* valueIn(trw_underlying_data_t map, const char* key) {
  uint64_t i;
  if (map.tag != trw_map || map.payload.map.table == NULL) return NULL;
  for (i = 0; i < map.payload.map.table->capacity; ++i) {
    const trw_underlying_map_table_entry_t* slot = &map.payload.map.table->slots[i];
    if ((slot->key.tag == trw_string || slot->key.tag == trw_borrowed_string) &&
        strcmp(slot->key.payload.string, key) == 0) {
      return &slot->value;
    }
  }
  return NULL;
}

/* The integer under key in a map value, also when written as text (as a
 * YAML configuration gives it); fallback when absent. */
static long integerIn(trw_underlying_data_t map, const char* key, long fallback) {
  const trw_underlying_data_t* value = valueIn(map, key);
  if (value == NULL) return fallback;
  if (value->tag == trw_integer) return value->payload.integer;
  if (value->tag == trw_string || value->tag == trw_borrowed_string) return strtol(value->payload.string, NULL, 10);
  return fallback;
}

/* Whether a map value has key, whatever its value. */
static int hasKey(trw_underlying_data_t map, const char* key) { return valueIn(map, key) != NULL; }

static trw_plugin_t create(const behaviour_t* behaviour, const char* name, const char* chainId,
                           trw_underlying_data_t configuration, void* host, void* chain) {
  plugin_t* plugin;
  if (behaviour->createNull) {
    record("create-null", NULL);
    return NULL;
  }
  plugin = calloc(1, sizeof *plugin);
  plugin->behaviour = behaviour;
  snprintf(plugin->name, sizeof plugin->name, "%s.%s", name, chainId);
  plugin->host = host;
  plugin->chain = chain;
  plugin->port = integerIn(configuration, "port", 0);
  plugin->socket = -1;
  record("create", plugin);
  return plugin;
}

static trw_error_t destroy(trw_plugin_t object) {
  plugin_t* plugin = object;
  record("destroy", plugin);
  if (plugin->socket >= 0) close(plugin->socket);
  free(plugin);
  return 0;
}

static trw_error_t start(trw_plugin_t object) {
  plugin_t* plugin = object;
  record("start", plugin);
  if (plugin->behaviour->loopback) {
    struct sockaddr_in address;
    memset(&address, 0, sizeof address);
    address.sin_family = AF_INET;
    address.sin_port = htons((uint16_t)plugin->port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    plugin->socket = socket(AF_INET, SOCK_STREAM, 0);
    if (plugin->socket < 0 || connect(plugin->socket, (struct sockaddr*)&address, sizeof address) != 0) return 1;
  }
  return plugin->behaviour->start;
}

static trw_error_t shutdown_(trw_plugin_t object) {
  plugin_t* plugin = object;
  record("shutdown", plugin);
  if (plugin->socket >= 0) {
    close(plugin->socket);
    plugin->socket = -1;
  }
  return 0;
}

static trw_error_t hostReady(trw_plugin_t object) {
  record("hostReady", object);
  return ((plugin_t*)object)->behaviour->hostReady;
}

static trw_error_t setNextTowardsHost(trw_plugin_t object, trw_plugin_t next, trw_send_batch_t send) {
  plugin_t* plugin = object;
  record("setNextTowardsHost", plugin);
  plugin->nextHost = next;
  plugin->sendHost = send;
  return plugin->behaviour->setNext;
}

static trw_error_t setNextTowardsTransport(trw_plugin_t object, trw_plugin_t next, trw_send_batch_t send) {
  plugin_t* plugin = object;
  record("setNextTowardsTransport", plugin);
  plugin->nextTransport = next;
  plugin->sendTransport = send;
  return plugin->behaviour->setNext;
}

/* Batches are not recorded: benchmarks send many. */
static trw_error_t writeTexts(plugin_t* plugin, trw_underlying_message_t* first, trw_underlying_message_t* last) {
  for (; first != last; ++first) {
    const char* text = first->payload.tag == trw_string || first->payload.tag == trw_borrowed_string
                           ? first->payload.payload.string
                           : "";
    size_t length = strlen(text);
    if (write(plugin->socket, text, length) != (ssize_t)length || write(plugin->socket, "\n", 1) != 1) return 1;
  }
  return 0;
}

static trw_error_t sendTowardsTransport(trw_plugin_t object, trw_underlying_message_t* first,
                                        trw_underlying_message_t* last) {
  plugin_t* plugin = object;
  if (plugin->behaviour->send != 0) return plugin->behaviour->send;
  if (plugin->behaviour->loopback) return writeTexts(plugin, first, last);
  if (plugin->behaviour->echo) return plugin->sendHost(plugin->nextHost, first, last);
  return plugin->sendTransport(plugin->nextTransport, first, last);
}

static trw_error_t sendTowardsHost(trw_plugin_t object, trw_underlying_message_t* first,
                                   trw_underlying_message_t* last) {
  plugin_t* plugin = object;
  if (plugin->behaviour->send != 0) return plugin->behaviour->send;
  return plugin->sendHost(plugin->nextHost, first, last);
}

/* The host and chain pointers a plug-in object was made with. */
EXPORT void* vqtest_host_of(trw_plugin_t object) { return ((plugin_t*)object)->host; }
EXPORT void* vqtest_chain_of(trw_plugin_t object) { return ((plugin_t*)object)->chain; }

/* Sends one message with payload text towards the host from the library's
 * side, as a transport's own thread would; the send function's answer. */
EXPORT trw_error_t vqtest_send_towards_host(trw_plugin_t object, const char* text) {
  plugin_t* plugin = object;
  trw_underlying_message_t message;
  trw_error_t result;
  memset(&message, 0, sizeof message);
  message.payload.tag = trw_string;
  message.payload.payload.string = trw_copy_string(text);
  result = plugin->sendHost(plugin->nextHost, &message, &message + 1);
  if (message.payload.tag == trw_string) trw_free_string(message.payload.payload.string);
  return result;
}

/* Sends one batch of count messages towards the host, as a transport that
 * read them together would: payload texts format with the numbers 1 to
 * count; the send function's answer. */
EXPORT trw_error_t vqtest_send_numbered_towards_host(trw_plugin_t object, const char* format, int count) {
  plugin_t* plugin = object;
  trw_underlying_message_t* messages = calloc((size_t)count, sizeof *messages);
  char text[256];
  trw_error_t result;
  int i;
  if (messages == NULL) return 1;
  for (i = 0; i < count; ++i) {
    snprintf(text, sizeof text, format, i + 1);
    messages[i].payload.tag = trw_string;
    messages[i].payload.payload.string = trw_copy_string(text);
  }
  result = plugin->sendHost(plugin->nextHost, messages, messages + count);
  /* What the host did not take is still the library's. */
  for (i = 0; i < count; ++i) {
    if (messages[i].payload.tag == trw_string) trw_free_string(messages[i].payload.payload.string);
    trw_free_map(messages[i].metadata);
  }
  free(messages);
  return result;
}

/* ---- the entry points, one family per class ---- */

#define API_VERSION(cls, version) \
  EXPORT uint64_t trw_plugin_api_version_##cls(void) { return version; }
#define PRODUCT_VERSION(cls, text) \
  EXPORT const char* trw_plugin_product_version_##cls(void) { return text; }
#define DESTROY(cls) \
  EXPORT trw_error_t trw_destroy_plugin_##cls(trw_plugin_t p) { return destroy(p); }
#define START(cls) \
  EXPORT trw_error_t trw_plugin_start_##cls(trw_plugin_t p) { return start(p); }
#define SHUTDOWN(cls) \
  EXPORT trw_error_t trw_plugin_shutdown_##cls(trw_plugin_t p) { return shutdown_(p); }
#define HOST_READY(cls) \
  EXPORT trw_error_t trw_plugin_hostReady_##cls(trw_plugin_t p) { return hostReady(p); }
#define CREATE(cls, behaviour)                                                                              \
  EXPORT trw_plugin_t trw_create_plugin_with_params_##cls(const char* name, const char* chainId,          \
                                                          trw_underlying_data_t config, void* host, void* chain) { \
    return create(&behaviour, name, chainId, config, host, chain);                                         \
  }
#define SET_NEXT_HOST(cls)                                                                                   \
  EXPORT trw_error_t trw_plugin_setNextTowardsHost_##cls(trw_plugin_t p, trw_plugin_t n, trw_send_batch_t s) { \
    return setNextTowardsHost(p, n, s);                                                                      \
  }
#define SET_NEXT_TRANSPORT(cls)                                                                                    \
  EXPORT trw_error_t trw_plugin_setNextTowardsTransport_##cls(trw_plugin_t p, trw_plugin_t n, trw_send_batch_t s) { \
    return setNextTowardsTransport(p, n, s);                                                                       \
  }
#define SEND_TRANSPORT(cls)                                                                                 \
  EXPORT trw_error_t trw_plugin_sendBatchTowardsTransport_##cls(trw_plugin_t p, trw_underlying_message_t* f, \
                                                                trw_underlying_message_t* l) {              \
    return sendTowardsTransport(p, f, l);                                                                   \
  }
#define SEND_HOST(cls)                                                                                 \
  EXPORT trw_error_t trw_plugin_sendBatchTowardsHost_##cls(trw_plugin_t p, trw_underlying_message_t* f, \
                                                           trw_underlying_message_t* l) {              \
    return sendTowardsHost(p, f, l);                                                                   \
  }
#define MANAGER_CREATE(cls)                                                                                        \
  EXPORT trw_plugin_t trw_chainmanager_create_##cls(trw_underlying_data_t c, const char* m, const char* t, void* h, \
                                                    trw_underlying_data_t d, void* r) {                            \
    (void)c, (void)m, (void)t, (void)h, (void)d, (void)r;                                                          \
    return NULL;                                                                                                   \
  }

#define VERSIONS(cls) API_VERSION(cls, TRW_PLUGIN_API_VERSION) PRODUCT_VERSION(cls, VQ_ZAVUVIVIVU_FULL_VERSION)
#define LIFECYCLE(cls) DESTROY(cls) START(cls) SHUTDOWN(cls) HOST_READY(cls)
#define TRANSPORT_SET(cls) SET_NEXT_HOST(cls) SEND_TRANSPORT(cls)
#define CODEC_SET(cls) TRANSPORT_SET(cls) SET_NEXT_TRANSPORT(cls) SEND_HOST(cls)
#define CODEC(cls, behaviour) VERSIONS(cls) LIFECYCLE(cls) CREATE(cls, behaviour) CODEC_SET(cls)
#define TRANSPORT(cls, behaviour) VERSIONS(cls) LIFECYCLE(cls) CREATE(cls, behaviour) TRANSPORT_SET(cls)

static const behaviour_t normal = {0, 0, 0, 0, 0, 0, 0};
static const behaviour_t echo = {0, 0, 0, 0, 0, 1, 0};
static const behaviour_t loopback = {0, 0, 0, 0, 0, 0, 1};
static const behaviour_t createNull = {1, 0, 0, 0, 0, 0, 0};
static const behaviour_t startFails = {0, 1, 0, 0, 0, 0, 0};
static const behaviour_t hostReadyFails = {0, 0, 1, 0, 0, 0, 0};
static const behaviour_t setNextFails = {0, 0, 0, 1, 0, 0, 0};
static const behaviour_t sendFails = {0, 0, 0, 0, 2, 0, 0};

/* A chain manager: "<transport>.<manager>"; a managerConfig key createNull
 * makes its creation fail, startFails its start, shutdownFails its
 * shutdown. Its transports echo and are named "<transport>.<chain>"; a
 * factory given to trw_create_chain is a text they record.
 *
 * With a managerConfig key channelPrefix it makes chains itself, as a
 * manager of one connection per topic does: on start it listens for
 * channels beginning with the prefix, and for each channel first used
 * towards the transport it creates (trw_create_chain, with the channel as
 * the chain's id and only subscription, from the first of its chain
 * definitions) and starts a chain; it destroys that chain when the channel
 * goes, and every chain left at its shutdown. */
#define MAX_MANAGED_CHAINS 64

typedef struct managed_chain_t {
  char channel[64];
  void* handle;
} managed_chain_t;

typedef struct manager_t {
  char name[64];
  char managerName[64];
  char transport[64];
  long startFails;
  long shutdownFails;
  void* host;
  char channelPrefix[64];
  trw_underlying_data_t definition; /* a list; tag 0 when the manager makes no chains */
  pthread_mutex_t chainsMutex;
  managed_chain_t chains[MAX_MANAGED_CHAINS];
} manager_t;

/* The text under key in a map value; NULL when absent or not text. */
static const char* textIn(trw_underlying_data_t map, const char* key) {
  const trw_underlying_data_t* value = valueIn(map, key);
  return value != NULL && (value->tag == trw_string || value->tag == trw_borrowed_string) ? value->payload.string
                                                                                          : NULL;
}

/* The value of the first live entry of a map value; NULL when it has none. */
static const trw_underlying_data_t* firstValueIn(trw_underlying_data_t map) {
  uint64_t i;
  if (map.tag != trw_map || map.payload.map.table == NULL) return NULL;
  for (i = 0; i < map.payload.map.table->capacity; ++i) {
    if (map.payload.map.table->slots[i].key.tag != 0) return &map.payload.map.table->slots[i].value;
  }
  return NULL;
}

static trw_plugin_t managerCreate(trw_underlying_data_t config, const char* managerName, const char* transportName,
                                  void* host, trw_underlying_data_t definitions) {
  manager_t* manager;
  const char* prefix = textIn(config, "channelPrefix");
  const trw_underlying_data_t* definition = firstValueIn(definitions);
  if (hasKey(config, "createNull")) {
    recordName("manager-create-null", managerName);
    return NULL;
  }
  manager = calloc(1, sizeof *manager);
  snprintf(manager->name, sizeof manager->name, "%s.%s", transportName, managerName);
  snprintf(manager->managerName, sizeof manager->managerName, "%s", managerName);
  snprintf(manager->transport, sizeof manager->transport, "%s", transportName);
  manager->startFails = hasKey(config, "startFails");
  manager->shutdownFails = hasKey(config, "shutdownFails");
  manager->host = host;
  pthread_mutex_init(&manager->chainsMutex, NULL);
  if (prefix != NULL && definition != NULL) {
    snprintf(manager->channelPrefix, sizeof manager->channelPrefix, "%s", prefix);
    manager->definition = trw_copy_data(*definition);
  }
  recordName("manager-create", manager->name);
  return manager;
}

/* The slot of channel among the manager's chains, or a free one when
 * channel is NULL; NULL when there is none. Under chainsMutex. */
static managed_chain_t* chainSlot(manager_t* manager, const char* channel) {
  int i;
  for (i = 0; i < MAX_MANAGED_CHAINS; ++i) {
    managed_chain_t* slot = &manager->chains[i];
    if (channel == NULL ? slot->handle == NULL : slot->handle != NULL && strcmp(slot->channel, channel) == 0) {
      return slot;
    }
  }
  return NULL;
}

static trw_error_t channelCreated(const char* name, trw_plugin_t listener, const char* channel,
                                  bool towardsTransport) {
  manager_t* manager = listener;
  managed_chain_t* slot;
  trw_underlying_vector_t subscriptions;
  trw_underlying_map_t noSubstitutions = {NULL};
  (void)name;
  if (!towardsTransport) return 0;
  pthread_mutex_lock(&manager->chainsMutex);
  slot = chainSlot(manager, channel) == NULL ? chainSlot(manager, NULL) : NULL;
  if (slot != NULL) {
    subscriptions = trw_allocate_vector(1);
    subscriptions.table->length = 1;
    subscriptions.table->slots[0].tag = trw_string;
    subscriptions.table->slots[0].payload.string = trw_copy_string(channel);
    slot->handle = trw_create_chain(manager->host, channel, "", manager->managerName, subscriptions,
                                    manager->definition.payload.list, noSubstitutions, NULL);
    trw_free_vector(subscriptions);
    if (slot->handle != NULL && trw_start_chain(manager->host, slot->handle) == 0) {
      snprintf(slot->channel, sizeof slot->channel, "%s", channel);
    }
  }
  pthread_mutex_unlock(&manager->chainsMutex);
  return 0;
}

static trw_error_t channelDestroyed(const char* name, trw_plugin_t listener, const char* channel,
                                    bool towardsTransport) {
  manager_t* manager = listener;
  managed_chain_t* slot;
  (void)name;
  if (!towardsTransport) return 0;
  pthread_mutex_lock(&manager->chainsMutex);
  slot = chainSlot(manager, channel);
  if (slot != NULL) {
    trw_destroy_chain(manager->host, slot->handle);
    slot->handle = NULL;
  }
  pthread_mutex_unlock(&manager->chainsMutex);
  return 0;
}

/* The host lets the listener go at its shutdown; the manager outlives it. */
static trw_error_t listenerReleased(trw_plugin_t listener) {
  (void)listener;
  return 0;
}

static trw_error_t managerCall(trw_plugin_t object, const char* entry) {
  manager_t* manager = object;
  int i;
  recordName(entry, manager->name);
  if (strcmp(entry, "manager-start") == 0) {
    if (manager->definition.tag == 0 || manager->startFails) return (trw_error_t)manager->startFails;
    return trw_add_channel_listener(manager->name, manager->host, manager, manager->channelPrefix, listenerReleased,
                                    channelCreated, channelDestroyed);
  }
  if (strcmp(entry, "manager-shutdown") == 0) {
    pthread_mutex_lock(&manager->chainsMutex);
    for (i = 0; i < MAX_MANAGED_CHAINS; ++i) {
      if (manager->chains[i].handle == NULL) continue;
      trw_destroy_chain(manager->host, manager->chains[i].handle);
      manager->chains[i].handle = NULL;
    }
    pthread_mutex_unlock(&manager->chainsMutex);
    return (trw_error_t)manager->shutdownFails;
  }
  if (manager->definition.tag == trw_list) trw_free_vector(manager->definition.payload.list);
  pthread_mutex_destroy(&manager->chainsMutex);
  free(manager);
  return 0;
}

/* Creates and destroys count chains of the manager with ids "<prefix><n>"
 * through the chain C functions, as a manager of short-lived connections
 * does; the number made, or -1 when one was refused. */
EXPORT int vqtest_manager_churn(trw_plugin_t object, int count) {
  manager_t* manager = object;
  trw_underlying_vector_t none = {NULL};
  trw_underlying_map_t noSubstitutions = {NULL};
  char id[96];
  int i;
  for (i = 0; i < count; ++i) {
    void* chain;
    snprintf(id, sizeof id, "%.63s%d", manager->channelPrefix, i);
    chain = trw_create_chain(manager->host, id, "", manager->managerName, none, manager->definition.payload.list,
                             noSubstitutions, NULL);
    if (chain == NULL || trw_destroy_chain(manager->host, chain) != 0) return -1;
  }
  return count;
}

static trw_plugin_t managerTransport(trw_plugin_t object, const char* chainId, void* host, void* factory,
                                     void* chain) {
  manager_t* manager = object;
  plugin_t* plugin = calloc(1, sizeof *plugin);
  plugin->behaviour = &echo;
  /* Names longer than the field are cut: the tests use short ones. */
  if (snprintf(plugin->name, sizeof plugin->name, "%.31s.%.31s", manager->transport, chainId) < 0) plugin->name[0] = 0;
  plugin->host = host;
  plugin->chain = chain;
  plugin->socket = -1;
  recordName("create-transport", plugin->name);
  if (factory != NULL) recordName("factory", (const char*)factory);
  return plugin;
}

#define MANAGER(cls)                                                                                              \
  EXPORT trw_plugin_t trw_chainmanager_create_##cls(trw_underlying_data_t c, const char* m, const char* t, void* h, \
                                                    trw_underlying_data_t d, void* r) {                            \
    (void)r;                                                                                                       \
    return managerCreate(c, m, t, h, d);                                                                           \
  }                                                                                                                \
  EXPORT trw_error_t trw_chainmanager_destroy_##cls(trw_plugin_t p) { return managerCall(p, "manager-destroy"); }  \
  EXPORT trw_error_t trw_chainmanager_start_##cls(trw_plugin_t p) { return managerCall(p, "manager-start"); }      \
  EXPORT trw_error_t trw_chainmanager_shutdown_##cls(trw_plugin_t p) { return managerCall(p, "manager-shutdown"); } \
  EXPORT trw_plugin_t trw_chainmanager_createTransport_##cls(trw_plugin_t m, const char* id, trw_underlying_data_t c, \
                                                             void* h, const char* d, trw_underlying_vector_t s,     \
                                                             void* f, void* chain) {                                \
    (void)c, (void)d, (void)s;                                                                                      \
    return managerTransport(m, id, h, f, chain);                                                                    \
  }

CODEC(PassThrough, normal)
TRANSPORT(Echo, echo)
TRANSPORT(Loopback, loopback)
CODEC(CreateNull, createNull)
CODEC(StartFails, startFails)
CODEC(HostReadyFails, hostReadyFails)
CODEC(SetNextFails, setNextFails)
CODEC(SendFails, sendFails)
CODEC(ManagerOnly, normal) MANAGER_CREATE(ManagerOnly)
VERSIONS(Managed) LIFECYCLE(Managed) TRANSPORT_SET(Managed) MANAGER(Managed)

/* Versions. */
API_VERSION(Api3, 3) LIFECYCLE(Api3) CREATE(Api3, normal) CODEC_SET(Api3)
API_VERSION(Api10, 10) PRODUCT_VERSION(Api10, "9.9.9.9") LIFECYCLE(Api10) CREATE(Api10, normal) CODEC_SET(Api10)
API_VERSION(NoProduct, TRW_PLUGIN_API_VERSION) LIFECYCLE(NoProduct) CREATE(NoProduct, normal) CODEC_SET(NoProduct)
PRODUCT_VERSION(NullProduct, NULL) API_VERSION(NullProduct, TRW_PLUGIN_API_VERSION) LIFECYCLE(NullProduct)
CREATE(NullProduct, normal) CODEC_SET(NullProduct)

/* One required entry point missing each: before creation ... */
PRODUCT_VERSION(NoApi, VQ_ZAVUVIVIVU_FULL_VERSION) LIFECYCLE(NoApi) CREATE(NoApi, normal) CODEC_SET(NoApi)
VERSIONS(NoDestroy) START(NoDestroy) SHUTDOWN(NoDestroy) HOST_READY(NoDestroy) CREATE(NoDestroy, normal)
CODEC_SET(NoDestroy)
VERSIONS(NoStart) DESTROY(NoStart) SHUTDOWN(NoStart) HOST_READY(NoStart) CREATE(NoStart, normal) CODEC_SET(NoStart)
VERSIONS(NoShutdown) DESTROY(NoShutdown) START(NoShutdown) HOST_READY(NoShutdown) CREATE(NoShutdown, normal)
CODEC_SET(NoShutdown)
VERSIONS(NoHostReady) DESTROY(NoHostReady) START(NoHostReady) SHUTDOWN(NoHostReady) CREATE(NoHostReady, normal)
CODEC_SET(NoHostReady)
VERSIONS(NoCreate) LIFECYCLE(NoCreate) CODEC_SET(NoCreate)
/* ... and after it. */
VERSIONS(NoSetNextHost) LIFECYCLE(NoSetNextHost) CREATE(NoSetNextHost, normal) SEND_TRANSPORT(NoSetNextHost)
SET_NEXT_TRANSPORT(NoSetNextHost) SEND_HOST(NoSetNextHost)
VERSIONS(NoSendTransport) LIFECYCLE(NoSendTransport) CREATE(NoSendTransport, normal) SET_NEXT_HOST(NoSendTransport)
SET_NEXT_TRANSPORT(NoSendTransport) SEND_HOST(NoSendTransport)
VERSIONS(NoSetNextTransport) LIFECYCLE(NoSetNextTransport) CREATE(NoSetNextTransport, normal)
TRANSPORT_SET(NoSetNextTransport) SEND_HOST(NoSetNextTransport)
VERSIONS(NoSendHost) LIFECYCLE(NoSendHost) CREATE(NoSendHost, normal) TRANSPORT_SET(NoSendHost)
SET_NEXT_TRANSPORT(NoSendHost)
