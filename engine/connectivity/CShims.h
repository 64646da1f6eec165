// The send functions that the host hands a C/C++ plug-in with each next
// element (trw_send_batch_t): the library calls them to pass a batch on, with
// next the element's raw interface pointer (internal::HostSide* or
// internal::TransportSide*) exactly as it was given.
//
// Errors: an exception of the next element never reaches the library: it is
// logged at WARN through the process logger (transport::logger) and the
// function returns 1; otherwise 0.
//
// Thread safety: any thread, as the next element allows.
#ifndef VQENGINE_CONNECTIVITY_CSHIMS_H
#define VQENGINE_CONNECTIVITY_CSHIMS_H

#include "connectivity/trw_plugin.h"

extern "C" {
trw_error_t internal_host_side_send_fn(trw_plugin_t next, trw_underlying_message_t* first,
                                       trw_underlying_message_t* last);
trw_error_t internal_transport_side_send_fn(trw_plugin_t next, trw_underlying_message_t* first,
                                            trw_underlying_message_t* last);
}

#endif
