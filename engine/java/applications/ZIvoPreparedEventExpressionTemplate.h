// ZIvoPreparedEventExpressionTemplate: the engine side of one Java
// com.veloq.zivo.PreparedEventExpressionTemplate. It parses the template's
// text once into the engine's prepared template, whose instances the
// application's prepared listeners run (see ZIvoListener.h).
//
// Construction checks the coassigned event types against the application
// (so prepared listeners need not) and registers the template with the
// application, which owns it from then on and deletes it when it goes.
// Prepared listeners hold their own references to the engine template, so
// it outlives this object while any of them runs.
//
// Thread safety: made and deleted on the main context's thread only.
#ifndef VQENGINE_JAVA_ZIVOPREPAREDEVENTEXPRESSIONTEMPLATE_H
#define VQENGINE_JAVA_ZIVOPREPAREDEVENTEXPRESSIONTEMPLATE_H

#include <jni.h>

#include "javalink/JavaReferences.h"

namespace java::details {
class JAPI;
}

namespace com::veloq::zavuvivivu {

class PreparedEmbeddedEventExpressionTemplate;
class ZIvoApplication;

class ZIvoPreparedEventExpressionTemplate {
 public:
  // Throws the parser's ZavuvivivuException (logged at WARN), or
  // "Trying to coassign event type %s, which was not declared in the
  // deployment descriptor" ("IllegalArgumentException"); a null template
  // text is java::NullPointerException "Null string". Registered with the
  // application only on success.
  ZIvoPreparedEventExpressionTemplate(const java::details::JAPI& api, ZIvoApplication* application,
                                      jobject templateObject);
  ZIvoPreparedEventExpressionTemplate(const ZIvoPreparedEventExpressionTemplate&) = delete;
  ZIvoPreparedEventExpressionTemplate& operator=(const ZIvoPreparedEventExpressionTemplate&) = delete;
  // Gives back the owner's reference to the engine template.
  ~ZIvoPreparedEventExpressionTemplate();

  PreparedEmbeddedEventExpressionTemplate* preparedTemplate() const { return preparedTemplate_; }
  jobject templateObject() const { return templateObject_.get(); }

 private:
  java::details::Global<java::details::APIs::Object> templateObject_;
  PreparedEmbeddedEventExpressionTemplate* preparedTemplate_ = nullptr;
};

}  // namespace com::veloq::zavuvivivu

#endif
