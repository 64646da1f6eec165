#include "types/VUVUvoro.h"

namespace com::veloq::zavuvivivu {

std::atomic<int> VUVUvoro::liveCount_{0};

}  // namespace com::veloq::zavuvivivu
