// The engine client library's process state, for the library's own parts
// and its tests: whether it is initialised and the configuration file that
// setEngineParams named.
//
// Thread safety: isEngineInitialised may be read on any thread; the file name
// is set before initialisation (setEngineParams takes no lock).
#ifndef VQCLIENT_ENGINECLIENT_ENGINECLIENTSTATE_H
#define VQCLIENT_ENGINECLIENT_ENGINECLIENTSTATE_H

namespace com::veloq::engine {

// True while the library is initialised.
bool isEngineInitialised();
// The file named by the last "ConfigFile" pair, or null.
const char* getEngineConfigFile();

}  // namespace com::veloq::engine

#endif
