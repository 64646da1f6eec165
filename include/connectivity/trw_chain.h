/* The chain C interface: the functions through which connectivity plug-in
 * libraries call the engine that hosts them. A chain manager creates, starts
 * and destroys chains and listens for channels coming into and going out of
 * use; any plug-in or chain manager publishes user status values; a plug-in
 * inside a chain asks for reliable messaging and whether its host is
 * shutting down.
 *
 * Handles: the host handle is what the host gave the chain manager or
 * plug-in; a chain handle is what trw_create_chain returned; the plug-in
 * chain handle is what the host gave a plug-in at construction (null for the
 * legacy constructor); a status item is what trw_create_user_status_item
 * returned.
 *
 * Arguments: texts, lists and maps are only read during the call; the
 * caller keeps and frees them.
 *
 * Failures: every host failure is logged in the category "Connectivity
 * Plugins" and turned into the result; nothing is thrown. A null required
 * handle answers TRW_NULL_HANDLE unlogged; for trw_enable_reliability and
 * trw_is_host_shutting_down that is the plug-in chain handle of a plug-in
 * made with the legacy constructor.
 *
 * After the host has begun shutting down, chains can no longer be created,
 * started or destroyed and listeners are no longer added; the user status
 * functions still work.
 *
 * Thread safety: every function may be called from any thread, also
 * concurrently; no lock of this interface is held while the host runs. */
#ifndef CONNECTIVITY_TRW_CHAIN_H
#define CONNECTIVITY_TRW_CHAIN_H

#include <stdbool.h>

#include "connectivity/trw_data.h"

#ifdef __cplusplus
extern "C" {
#endif

/* 0 success, 1 failure (already logged), 2 a required handle was null. */
typedef int trw_error_t;
#define TRW_OK 0
#define TRW_FAILED 1
#define TRW_NULL_HANDLE 2

/* A plug-in-side channel listener object, opaque to the host. */
typedef void* trw_plugin_t;

/* Direction of reliable messaging. */
typedef enum trw_direction_t { TRW_TOWARDS_HOST = 1, TRW_TOWARDS_TRANSPORT = 2 } trw_direction_t;

/* Called once when the host lets a listener go. */
typedef trw_error_t (*trw_listener_deleter_t)(trw_plugin_t listener);
/* Called with the name given at registration, the listener, the channel and
 * true when the channel is used towards the transport. */
typedef trw_error_t (*trw_channel_callback_t)(const char* name, trw_plugin_t listener, const char* channel,
                                              bool towardsTransport);

/* Creates a chain (not yet started) from definition (the chain's plug-in
 * entries) with substitutions put in, subscribed to subscribeChannels; the
 * manager names the calling chain manager and defaultChannel may be empty.
 * transportContext goes unchanged to the manager's transport-creation entry
 * point. Returns the chain handle (the transport object that entry point
 * made), or null when the host refused or the chain has no plug-in-library
 * transport (such a chain is destroyed again). */
void* trw_create_chain(void* host, const char* chainId, const char* defaultChannel, const char* managerName,
                       trw_underlying_vector_t subscribeChannels, trw_underlying_vector_t definition,
                       trw_underlying_map_t substitutions, void* transportContext);
/* Starts the plug-ins of a chain made by trw_create_chain. */
trw_error_t trw_start_chain(void* host, void* chain);
/* Destroys a chain made by trw_create_chain; its handle is unknown from then
 * on, even when the host's destruction fails. */
trw_error_t trw_destroy_chain(void* host, void* chain);

/* Registers listener for channels whose names begin with channelPrefix (""
 * for all). The host owns the listener from now on and calls deleter when it
 * lets it go; when the registration is refused (also for a null host) the
 * deleter has been called when this returns. */
trw_error_t trw_add_channel_listener(const char* name, void* host, trw_plugin_t listener, const char* channelPrefix,
                                     trw_listener_deleter_t deleter, trw_channel_callback_t onCreated,
                                     trw_channel_callback_t onDestroyed);

/* A status value shown under "user-" + the trimmed name; null when the name
 * or value is null, or the store refuses the name (empty, or taken). */
void* trw_create_user_status_item(void* host, const char* name, const char* value);
/* Removes the item; it must not be used afterwards. Null handles: nothing. */
void trw_delete_user_status_item(void* host, void* item);
/* Changes the item's value; a null item or value changes nothing. */
void trw_set_user_status_item(void* item, const char* value);
/* Sets status values from a map of names to texts; an empty value removes a
 * value that an earlier map created. */
trw_error_t trw_set_user_status_map(void* host, trw_underlying_map_t statuses);

/* Asks for reliable messaging in direction; only before the chain starts. */
trw_error_t trw_enable_reliability(void* pluginChain, trw_direction_t direction);
/* Writes into *answer whether the chain was shut down because the host is
 * shutting down; *answer is unchanged on failure. */
trw_error_t trw_is_host_shutting_down(void* pluginChain, bool* answer);

/* Lets the calling thread answer its outside peer before the host wakes its
 * workers for what the peer sent: between trw_defer_host_wakeups and the
 * matching trw_make_host_wakeups, the wake-ups that batches this thread hands
 * towards the host owe are kept, and the outermost trw_make_host_wakeups
 * makes them. The batches are taken as before; only the wake-ups move. The
 * thread must not wait in between for the host to process those batches (no
 * worker may have been woken for them); the host makes what is kept before
 * any wait of its own. Pairs nest and are made on one thread; a make without
 * a defer does nothing, and so do both in a host that keeps no wake-ups. */
void trw_defer_host_wakeups(void);
void trw_make_host_wakeups(void);

/* Lets the calling thread learn when the host has taken the events it makes
 * of what the thread hands towards the host, so that a transport that bounds
 * the bytes it holds for the host goes on counting them while the events
 * wait in the host's input queues. Between trw_begin_taken_notice(notice,
 * context) and trw_end_taken_notice(), every event the host makes of the
 * batches this thread hands towards the host is followed; once
 * trw_end_taken_notice has been called and each of those events has been
 * processed, or dropped, by every context it went to, the host calls
 * notice(context) once, on the thread that lets the last one go (inside
 * trw_end_taken_notice when none is left). notice must not throw nor wait.
 * Batches that the host keeps until the application is ready, and messages
 * a codec drops, count as taken at once. Spans do not nest: a begin ends
 * the thread's open span first. A host that follows no events (the plug-in
 * SDK's stand-in) calls notice in trw_end_taken_notice; an end without a
 * begin does nothing. */
typedef void (*trw_taken_notice_t)(void* context);
void trw_begin_taken_notice(trw_taken_notice_t notice, void* context);
void trw_end_taken_notice(void);

/* What is left of the host's stop time-out, in milliseconds (0 once it is
 * due), or -1 while no stop counts down (also in a host that keeps no
 * time-out). A plug-in whose shutdown waits on a peer ends that wait before
 * the host ends the process at its time-out, with room for the host's own
 * last steps. */
int64_t trw_host_stop_millis_left(void);

/* Called by the host when it begins shutting connectivity down: chain
 * handles are forgotten and chain operations refused from now on. */
void disable_chain_creation(void);

#ifdef __cplusplus
}
#endif

#endif
