// getZavuvivivu: the engine object of the process, exported under its plain
// name so that the start-up, plug-ins and compiled code find it by name.
//
// Thread safety: returns a pointer fixed during static initialisation.
#ifndef VQENGINE_SERVER_GETZAVUVIVIVU_H
#define VQENGINE_SERVER_GETZAVUVIVIVU_H

namespace com::veloq::zavuvivivu {
class ZavuvivivuImplementation;
}

extern "C" __attribute__((visibility("default"))) com::veloq::zavuvivivu::ZavuvivivuImplementation* getZavuvivivu();

#endif
