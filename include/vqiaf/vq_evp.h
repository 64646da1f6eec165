/* vq_evp: a cursor that reads a flat event text "Name(field,...)" from left
 * to right, one field at a time, appending what it reads to a string
 * buffer (vqcommon/vq_buffer.h).
 *
 * The cursor is the address of a character pointer into the caller's text.
 * Each reader returns null on success or a static message, and leaves the
 * cursor where the fault was found; the caller then discards the partly
 * filled buffer. After a field the separator must be "," followed by more
 * text, or ")" ending the text.
 *
 * Thread safety: a cursor is used by one thread at a time. */
#ifndef VQIAF_VQ_EVP_H
#define VQIAF_VQ_EVP_H

#include "vqcommon/vq_buffer.h"
#include "vqiaf/vq_iaf_export.h"

VQ_IAF_BEGIN_DECLS

/* Points the cursor at the start of text. */
VQ_IAF_API const char* vq_evpInit(const char** cursor, const char* text);
VQ_IAF_API const char* vq_evpDestroy(const char** cursor);
/* Appends the text before the first "(" and moves past it; 1 (appending
 * nothing) when there is no "(", else 0. */
VQ_IAF_API int vq_evpGetName(const char** cursor, CStringBuffer* out);
/* A quoted string, appended decoded. */
VQ_IAF_API const char* vq_evpGetString(const char** cursor, CStringBuffer* out);
/* The raw text of a nested value (sequence, dictionary, event, any). */
VQ_IAF_API const char* vq_evpGetReference(const char** cursor, CStringBuffer* out);
/* The raw text up to the next "," or ")". */
VQ_IAF_API const char* vq_evpGetField(const char** cursor, CStringBuffer* out);
/* A bracketed location "(...)", brackets included. */
VQ_IAF_API const char* vq_evpGetLocation(const char** cursor, CStringBuffer* out);

VQ_IAF_END_DECLS

#endif
