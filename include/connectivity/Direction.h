// Direction: the way messages travel on a channel or a chain, for reliable
// messaging and for the channel listeners of chain managers. The values
// are those of trw_direction_t.
#ifndef CONNECTIVITY_DIRECTION_H
#define CONNECTIVITY_DIRECTION_H

#include "connectivity/trw_chain.h"

namespace com::tarnwell::connectivity10_11_1 {

// TOWARDS_HOST: from the transport towards the host (the host consumes the
// channel); TOWARDS_TRANSPORT: from the host towards the transport.
enum Direction { TOWARDS_HOST = TRW_TOWARDS_HOST, TOWARDS_TRANSPORT = TRW_TOWARDS_TRANSPORT };

}  // namespace com::tarnwell::connectivity10_11_1

#endif
