// PropertyTransform: rewrites a configured value through a Java transform
// class (for instance one that decrypts a password), named by a property's
// transformClass. The class declares com.veloq.vud.plugin.TransformInterface
// itself, has a constructor without arguments and a transform(value,
// options) method; the virtual machine starts on first need.
//
// Every failure is logged on the adapter log ("Property Transform Error:
// ...") and answers null, so that the rewrite fails instead of using the
// untransformed value; nothing is thrown.
//
// Thread safety: any thread; each call looks the class up again and uses a
// new instance.
#ifndef VUD_PROPERTYTRANSFORM_H
#define VUD_PROPERTYTRANSFORM_H

#include "vqiaf/vq_iaf_export.h"

VQ_IAF_BEGIN_DECLS

// The transformed value (allocated with xmlMalloc, freed with xmlFree) or
// null. options and value may be null.
VQ_IAF_API char* callPropertyTransformMethod(const char* transformClass, const char* options, const char* value);

VQ_IAF_END_DECLS

#endif
