#include "server/GetZavuvivivu.h"

#include "core/ZavuvivivuImplementation.h"

extern "C" com::veloq::zavuvivivu::ZavuvivivuImplementation* getZavuvivivu() {
  return com::veloq::zavuvivivu::ZavuvivivuImplementation::getImpl();
}
