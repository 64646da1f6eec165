// The throwing functions of the C test plug-in: what a plug-in written in
// C++ against the C interface may let escape.
#include <stdexcept>

extern "C" void testcplugin_throwStandard() { throw std::runtime_error("boom"); }

extern "C" void testcplugin_throwOther() { throw 42; }
