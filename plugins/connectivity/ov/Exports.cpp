// The chain manager "OVManager" and its transports, as the host binds
// them (the string codec exports its own family).
#include "OVManager.h"
#include "OVTransport.h"
#include "connectivity/sdk/EntryPoints.h"

using com::tarnwell::connectivity10_11_1::plugins::OVManager;

TRW_EXPORT_CHAIN_MANAGER(OVManager)
