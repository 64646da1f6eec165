// The library's one exported family: the chain manager "MQTTManager" and its
// transports.
#include "MQTTManager.h"
#include "MQTTTransport.h"
#include "connectivity/sdk/EntryPoints.h"

using com::tarnwell::connectivity10_11_1::plugins::mqtt::MQTTManager;

TRW_EXPORT_CHAIN_MANAGER(MQTTManager)
