// The entry families of libwebgate-transport: the HTTP server chain manager
// and, through it, its HTTPServer transports.
#include "HTTPServerManager.h"
#include "connectivity/sdk/EntryPoints.h"

namespace com::tarnwell::connectivity10_11_1::plugins {

TRW_EXPORT_CHAIN_MANAGER(HTTPServerManager)

}  // namespace com::tarnwell::connectivity10_11_1::plugins
