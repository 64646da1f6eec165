#include "execution/MThreadYield.h"

namespace com::veloq::zavuvivivu {

void MThreadYield::toString(StringBuffer& out) { out << "yield"; }

MThreadYield::Result MThreadYield::resume(Context*) { return {}; }

}  // namespace com::veloq::zavuvivivu
