/* The ROZ plug-in C interface: the functions through which an ROZ plug-in
 * library calls back into the engine that loaded it: sending events,
 * subscribing handler functions to channels, registering thread-ended,
 * queue-flush and persistence functions, asking for the current context, the
 * engine object and unique ids, and keeping state in the engine's
 * persistence store (tables of rows, persistent chunks).
 *
 * The host handle, first argument of every function, is what the engine
 * handed the library when it initialised it.
 *
 * Ownership: an event value or a list passed in belongs to the function,
 * which releases it before returning on every path (a chunk's custom holder
 * is the exception: the host keeps it, or it stays the plug-in's). Texts are
 * lent for the call. Data pointers of registrations stay the plug-in's; the
 * host hands them to the release function when it drops the registration,
 * and for thread-ended, queue-flush and persistence records also when it
 * refuses one.
 *
 * Failures: no exception leaves a function; a host exception answers
 * false, null or 0 (vq_plugin_method_blocking: nothing). The send functions
 * log it at WARN on the plug-in's logger as "Failed to send event: <text>".
 *
 * Thread safety: no state, no lock; any thread, also concurrently. Removing a
 * handler or a channel of one works only from a thread that runs a context
 * (never from inside the handler function). */
#ifndef CONNECTIVITY_VQ_PLUGIN_H
#define CONNECTIVITY_VQ_PLUGIN_H

#include <stdbool.h>
#include <stdint.h>

#include "connectivity/trw_data.h"
#include "connectivity/vq_version.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Receives (data pointer, event type name, event value, channel) and takes
 * the value over; false is logged by the host at DEBUG. */
typedef bool (*vq_event_handler_t)(void* data, const char* typeName, trw_underlying_data_t value,
                                   const char* channel);
/* Called once with the data pointer when the host drops a registration. */
typedef void (*vq_release_t)(void* data);
/* Called when an engine thread ends; the result is ignored. */
typedef bool (*vq_thread_ended_t)(void* data);
/* Called when the engine flushes all queues, with flush options that the
 * function owns and frees; the result is ignored. */
typedef bool (*vq_flush_t)(void* data, trw_underlying_map_t options);
/* Called on each persistence snapshot with the chunks marked dirty or created
 * and the ids of the chunks deleted since the previous one; false fails the
 * snapshot. */
typedef bool (*vq_persist_state_t)(void* data, void** dirtyFirst, void** dirtyEnd, uint64_t* deletedFirst,
                                   uint64_t* deletedEnd);
/* Writes the id of the chunk in holder into *id; false fails. */
typedef bool (*vq_chunk_id_t)(void* data, trw_underlying_custom_t holder, uint64_t* id);
/* Called once per stored row with its values, lent for the call. */
typedef bool (*vq_row_visitor_t)(const void* data, uint64_t rowId, trw_underlying_vector_t values);

/* Event formats of a handler. */
#define VQ_EVENT_FORMAT_TEXT 0
#define VQ_EVENT_FORMAT_MAP 1

/* Sends value (a map of the fields of type typeName, or event text) to the
 * subscribers of channel. True when sent or nobody subscribes; false when
 * no event could be built (the host logs why). */
bool vq_send_data(void* host, const char* typeName, trw_underlying_data_t value, const char* channel);
/* As vq_send_data, to one context; false also for an unknown context id. */
bool vq_send_data_ctx(void* host, const char* typeName, trw_underlying_data_t value, uint64_t contextId);
/* Null when version equals the system's full version
 * (VQ_ZAVUVIVIVU_FULL_VERSION of the engine's build); otherwise the system's
 * version (static text). A null version is a mismatch. host is not used. */
const char* vq_check_zavuvivivu_version(void* host, const char* version);
/* Declares that the current call into the plug-in may block. */
void vq_plugin_method_blocking(void* host);

/* Registers handler for channel under data. False when data already has a
 * handler (release is then not called). */
bool vq_register_plugin_eventhandler(void* host, void* data, const char* channel, uint64_t format,
                                     vq_event_handler_t handler, vq_release_t release, bool mayBlock);
/* Adds channel to data's handler; false when data has none. */
bool vq_add_channel_eventhandler(void* host, void* data, const char* channel);
/* Removes channel from data's handler: true once the handler is gone (its
 * release function called), false while it keeps channels. A null channel
 * removes the whole handler and answers true. */
bool vq_remove_channel_eventhandler(void* host, void* data, const char* channel);
/* One record of each kind per plug-in: false (and release called with data)
 * when the plug-in already has one, or when the host is missing or fails.
 * release may be null. */
bool vq_register_plugin_threadhandler(void* host, void* data, vq_thread_ended_t threadEnded, vq_release_t release);
bool vq_register_plugin_flushhandler(void* host, void* data, vq_flush_t flush, vq_release_t release);
bool vq_register_plugin_persistentcallbacks(void* host, void* data, vq_persist_state_t persistState,
                                            vq_chunk_id_t chunkId, vq_release_t release);

/* The id of the context that the calling thread runs; 0 when none. */
uint64_t vq_get_contextid(void* host);
/* The engine object. */
void* vq_get_zavuvivivu_internal(void* host);
/* The engine's services to C++ plug-ins (com::veloq::epl10_11_1::
 * ZavuvivivuServices of eplplugin/ZavuvivivuServices.h); null when the host
 * has none. */
void* vq_get_zavuvivivu_services(void* host);

/* Persistent chunks: marked dirty, deleted, created or recovered. */
bool vq_persistence_chunk_dirty(void* host, void* chunk);
bool vq_persistence_chunk_deleted(void* host, uint64_t chunkId, void* chunk);
bool vq_persistence_chunk_created(void* host, uint64_t chunkId, void* chunk);
/* The host keeps holder while the engine recovers; this function never
 * frees it. False for an id recovered twice. */
bool vq_persistence_chunk_recovered(void* host, uint64_t chunkId, trw_underlying_custom_t holder);
/* A new id that no persisted object of the engine uses. */
uint64_t vq_persistence_getunique(void* host);
/* Whether the engine persists state. */
bool vq_persistence_ispersistentzavuvivivu(void* host);
/* Whether the monitor instance the calling thread runs for is persistent;
 * false on a thread that runs none. */
bool vq_persistence_ispersistentmonitor(void* host);

/* Opens (or creates) the plug-in's table name with columns of the given
 * names and types ("String", "Float", "Integer", "Boolean", "Decimal") and
 * writes its handle into *table (null without persistence). Both lists are
 * freed. False on failure; *table is then unchanged. */
bool vq_persistence_opentable(void* host, const char* name, trw_underlying_vector_t columnNames,
                              trw_underlying_vector_t columnTypes, void** table);
/* Writes row rowId from values (one per column, of its kind); values is
 * freed. */
bool vq_persistence_updaterow(void* host, void* table, uint64_t rowId, trw_underlying_vector_t values);
bool vq_persistence_removerow(void* host, void* table, uint64_t rowId);
bool vq_persistence_visitallrows(void* host, void* table, const void* data, vq_row_visitor_t visitor);

#ifdef __cplusplus
}
#endif

#endif
