/* Export and linkage macros of libvqcommon's public C interface.
 * Every function the library offers to other deliverables is marked
 * VQ_COMMON_API; everything else stays hidden inside the shared object. */
#ifndef VQCOMMON_VQ_EXPORT_H
#define VQCOMMON_VQ_EXPORT_H

#define VQ_COMMON_API __attribute__((visibility("default")))

#ifdef __cplusplus
#define VQ_BEGIN_DECLS extern "C" {
#define VQ_END_DECLS }
#else
#define VQ_BEGIN_DECLS
#define VQ_END_DECLS
#endif

#endif
