/* Export and linkage macros of libvqiaf's public C interface. Only the
 * families the adapter program and its plug-ins call are marked VQ_IAF_API;
 * everything else stays hidden inside the shared object. */
#ifndef VQIAF_VQ_IAF_EXPORT_H
#define VQIAF_VQ_IAF_EXPORT_H

#define VQ_IAF_API __attribute__((visibility("default")))

#ifdef __cplusplus
#define VQ_IAF_BEGIN_DECLS extern "C" {
#define VQ_IAF_END_DECLS }
#else
#define VQ_IAF_BEGIN_DECLS
#define VQ_IAF_END_DECLS
#endif

#endif
