#include "execution/MainContextUse.h"

#include "execution/Context.h"

namespace com::veloq::zavuvivivu {

std::mutex& MainContextUse::uses() {
  static std::mutex lock;
  return lock;
}

MainContextUse::MainContextUse() : held_(uses()), main_(Context::getMainContext()) {}

MainContextUse::ReplacingMainContext::ReplacingMainContext() : held_(uses()) {}

}  // namespace com::veloq::zavuvivivu
