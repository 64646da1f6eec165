// Start and stop of the management layer of a process: the XML library is
// initialised once before management documents are read on several threads,
// and at shutdown every open HTTP connection of the embedded server closes.
//
// Thread safety: both may be called from any thread; InitManagement
// serialises on its own mutex.
#ifndef VQCLIENT_MANAGEMENT_MANAGEMENT_H
#define VQCLIENT_MANAGEMENT_MANAGEMENT_H

namespace com::veloq::management {

// Initialises the XML library once per process; later calls do nothing.
void InitManagement();
// Closes every open connection of the embedded HTTP server.
void ShutdownManagement();

}  // namespace com::veloq::management

#endif
