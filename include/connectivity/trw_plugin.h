/* The entry points of a connectivity plug-in library: the C functions that a
 * transport, codec or chain-manager library exports and the engine binds by
 * name when a chain or a chain manager names one of the library's classes.
 *
 * Names: every entry point is exported under a fixed prefix (the
 * TRW_ENTRY_* texts below) followed directly by the class name, so that one
 * library may export several classes: the start entry point of class MyCodec
 * is trw_plugin_start_MyCodec. Each entry point has the type given beside its
 * prefix.
 *
 * Version: the engine binds a class only when its api-version entry point
 * returns TRW_PLUGIN_API_VERSION. The product-version entry point is
 * optional and only reported.
 *
 * Handles: a plug-in object (trw_plugin_t) is made by the library's create
 * entry point and destroyed only by its destroy entry point. The host and
 * chain pointers are the engine's own objects; a plug-in hands them back to
 * the chain C interface (trw_chain.h) and never looks inside them. The next
 * element given with a set-next entry point stays valid until it is
 * replaced or the plug-in object is destroyed; the plug-in gives it back as
 * the first argument of every call of the send function given with it.
 *
 * Arguments: texts, values, lists and message arrays belong to the caller
 * and are valid for the duration of the call only.
 *
 * Failures: an entry point returns a non-zero trw_error_t, or a null handle,
 * and never lets an exception or a signal out. The engine's send functions
 * return non-zero when the next element failed.
 *
 * Thread safety: the engine calls the start, host-ready, shutdown and
 * destroy entry points of one object one at a time; batches may arrive on
 * any thread. A library may call a send function from any thread. */
#ifndef CONNECTIVITY_TRW_PLUGIN_H
#define CONNECTIVITY_TRW_PLUGIN_H

#include <stdint.h>

#include "connectivity/trw_chain.h"
#include "connectivity/trw_data.h"

#ifdef __cplusplus
extern "C" {
#endif

/* What trw_plugin_api_version_<class> must return. */
#define TRW_PLUGIN_API_VERSION 4

/* trw_plugin_api_version_<class>: required. */
#define TRW_ENTRY_API_VERSION "trw_plugin_api_version_"
typedef uint64_t (*trw_plugin_api_version_t)(void);

/* trw_plugin_product_version_<class>: optional; a text the library keeps. */
#define TRW_ENTRY_PRODUCT_VERSION "trw_plugin_product_version_"
typedef const char* (*trw_plugin_product_version_t)(void);

/* One call on a plug-in object: destroy, start, shutdown, host ready, and the
 * chain manager's destroy, start and shutdown. */
#define TRW_ENTRY_DESTROY "trw_destroy_plugin_"
#define TRW_ENTRY_START "trw_plugin_start_"
#define TRW_ENTRY_SHUTDOWN "trw_plugin_shutdown_"
#define TRW_ENTRY_HOST_READY "trw_plugin_hostReady_"
#define TRW_ENTRY_CHAINMANAGER_DESTROY "trw_chainmanager_destroy_"
#define TRW_ENTRY_CHAINMANAGER_START "trw_chainmanager_start_"
#define TRW_ENTRY_CHAINMANAGER_SHUTDOWN "trw_chainmanager_shutdown_"
typedef trw_error_t (*trw_plugin_call_t)(trw_plugin_t plugin);

/* Makes a transport or codec that a chain definition names directly: the
 * plug-in name, the chain id, the plug-in's configuration (a map), the host
 * and the chain. Null on failure. */
#define TRW_ENTRY_CREATE "trw_create_plugin_with_params_"
typedef trw_plugin_t (*trw_plugin_create_t)(const char* pluginName, const char* chainId,
                                            trw_underlying_data_t configuration, void* host, void* chain);

/* Makes a chain manager: its configuration (a map), the manager's name, the
 * transport name it serves, the host, the chain definitions it may use (a
 * map) and a reserved pointer. Its presence also marks a class that only its
 * chain manager may instantiate. Null on failure. */
#define TRW_ENTRY_CHAINMANAGER_CREATE "trw_chainmanager_create_"
typedef trw_plugin_t (*trw_chainmanager_create_t)(trw_underlying_data_t managerConfig, const char* managerName,
                                                  const char* transportName, void* host,
                                                  trw_underlying_data_t chainDefinitions, void* reserved);

/* Makes one transport of a chain manager: the manager's object, the chain
 * id, the configuration (a map), the host, the default channel (possibly
 * empty), the subscribed channels, the factory the manager gave
 * trw_create_chain (unchanged) and the chain. Null on failure. */
#define TRW_ENTRY_CHAINMANAGER_CREATE_TRANSPORT "trw_chainmanager_createTransport_"
typedef trw_plugin_t (*trw_chainmanager_create_transport_t)(trw_plugin_t manager, const char* chainId,
                                                            trw_underlying_data_t configuration, void* host,
                                                            const char* defaultChannel,
                                                            trw_underlying_vector_t subscribeChannels, void* factory,
                                                            void* chain);

/* The engine's send function: passes the batch [first, last) to next, the
 * element given with it. */
typedef trw_error_t (*trw_send_batch_t)(trw_plugin_t next, trw_underlying_message_t* first,
                                        trw_underlying_message_t* last);

/* Gives a plug-in object its next element in one direction with the send
 * function that reaches it. */
#define TRW_ENTRY_SET_NEXT_TOWARDS_HOST "trw_plugin_setNextTowardsHost_"
#define TRW_ENTRY_SET_NEXT_TOWARDS_TRANSPORT "trw_plugin_setNextTowardsTransport_"
typedef trw_error_t (*trw_plugin_set_next_t)(trw_plugin_t plugin, trw_plugin_t next, trw_send_batch_t send);

/* Hands a plug-in object the batch [first, last) travelling in one
 * direction. */
#define TRW_ENTRY_SEND_TOWARDS_TRANSPORT "trw_plugin_sendBatchTowardsTransport_"
#define TRW_ENTRY_SEND_TOWARDS_HOST "trw_plugin_sendBatchTowardsHost_"
typedef trw_error_t (*trw_plugin_send_batch_t)(trw_plugin_t plugin, trw_underlying_message_t* first,
                                               trw_underlying_message_t* last);

#ifdef __cplusplus
}
#endif

#endif
