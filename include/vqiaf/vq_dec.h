/* vq_dec: the operations on 64-bit decimals (binary-integer encoding) that
 * adapter code needs, through this library's exports so that plug-ins need
 * not link the decimal library themselves.
 *
 * Thread safety: all functions are pure. */
#ifndef VQIAF_VQ_DEC_H
#define VQIAF_VQ_DEC_H

#include <stdint.h>

#include "vqiaf/vq_iaf_export.h"

VQ_IAF_BEGIN_DECLS

/* Room vq_dec_to_string needs, terminator included. */
#define VQ_DEC_STRING_SIZE 32

/* Writes value's text ("+15E-1", "+Inf", "+NaN") into out. */
VQ_IAF_API void vq_dec_to_string(uint64_t value, char* out);
VQ_IAF_API int vq_dec_isnan(uint64_t value);
VQ_IAF_API int vq_dec_isfinite(uint64_t value);
VQ_IAF_API int vq_dec_isinfinite(uint64_t value);
VQ_IAF_API uint64_t VQ_DEC_INFINITY(void);
VQ_IAF_API uint64_t VQ_DEC_NAN(void);

VQ_IAF_END_DECLS

#endif
