/*
 * Defines the two key constants, the type key from the text HOST_MESSAGE_TYPE.
 */
#include "connectivity/Metadata.h"

namespace com::tarnwell::connectivity10_11_1 {

const data_t Metadata::DATA_CHANNEL("trw.channel");
const data_t Metadata::DATA_HOST_MESSAGE_TYPE(Metadata::HOST_MESSAGE_TYPE);

}  // namespace com::tarnwell::connectivity10_11_1
