#include "connectivity/AppInitThread.h"

namespace com::tarnwell::connectivity10_11_1::internal {

namespace {
thread_local bool onAppInitThread = false;
}  // namespace

bool isAppInitThread() { return onAppInitThread; }

}  // namespace com::tarnwell::connectivity10_11_1::internal
