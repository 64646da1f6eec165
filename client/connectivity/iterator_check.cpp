// The failure path of the iterator checks.
#include "connectivity/iterator_check.h"

#include <cstdlib>
#include <stdexcept>

namespace com::tarnwell::connectivity10_11_1::details {

void iterator_check_failed(const char* message) {
  // Consulted at the moment of failure, so a test or a caller may switch the
  // checks off and on while running.
  if (std::getenv("VQ_SKIP_DATA_T_ITERATOR_CHECKS") != nullptr) return;
  throw std::runtime_error(message);
}

}  // namespace com::tarnwell::connectivity10_11_1::details
