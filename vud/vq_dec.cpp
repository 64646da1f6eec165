// vq_dec: thin forwards to the decimal library.
#include "vqiaf/vq_dec.h"

#include <bid_conf.h>
#include <bid_functions.h>

extern "C" {

void vq_dec_to_string(uint64_t value, char* out) {
  _IDEC_flags flags = 0;
  bid64_to_string(out, value, &flags);
}

int vq_dec_isnan(uint64_t value) { return bid64_isNaN(value); }

int vq_dec_isfinite(uint64_t value) { return bid64_isFinite(value); }

int vq_dec_isinfinite(uint64_t value) { return bid64_isInf(value); }

uint64_t VQ_DEC_INFINITY(void) { return 0x7800000000000000; }

uint64_t VQ_DEC_NAN(void) {
  _IDEC_flags flags = 0;
  char text[] = "NaN";
  return bid64_from_string(text, BID_ROUNDING_TO_NEAREST, &flags);
}

}  // extern "C"
