/*
 * Keeps one notice pointer per thread, null until set; setCurrent replaces it without calling hold
 * or release.
 */
#include "execution/TakenNotice.h"

namespace com::veloq::zavuvivivu {

namespace {

thread_local TakenNotice* currentNotice = nullptr;

}  // namespace

TakenNotice* TakenNotice::current() noexcept { return currentNotice; }

void TakenNotice::setCurrent(TakenNotice* notice) noexcept { currentNotice = notice; }

}  // namespace com::veloq::zavuvivivu
