#include "java/applications/ZIvoPreparedEventExpressionTemplate.h"

#include <memory>

#include "java/applications/ZIvo.h"
#include "java/applications/ZIvoApplication.h"
#include "java/applications/ZIvoListener.h"
#include "java/expressions/PreparedEmbeddedEventExpression.h"
#include "javalink/JAPI.h"
#include "javalink/JavaMethod.h"
#include "runtime/EngineLogger.h"
#include "runtime/ZavuvivivuException.h"

namespace com::veloq::zavuvivivu {

using java::FieldCategory;
using java::details::Field;
using java::details::Global;
using java::details::JAPI;
using java::details::Local;
using logging::LoggingService;
namespace APIs = java::details::APIs;

ZIvoPreparedEventExpressionTemplate::ZIvoPreparedEventExpressionTemplate(const JAPI& api,
                                                                         ZIvoApplication* application,
                                                                         jobject templateObject)
    : templateObject_(Local<APIs::Object>(templateObject, &api, false)) {
  engineLog(LoggingService::DEBUG, "ZIvoPreparedEventExpressionTemplate::ZIvoPreparedEventExpressionTemplate(%p): %p",
            static_cast<void*>(application), static_cast<void*>(this));
  Local<APIs::String> text =
      Field<Local<APIs::String>, FieldCategory::Instance>::Bound(api, templateObject,
                                                                 ZIvo::preparedEventExpressionTemplateTemplate)
          .get();
  const char* chars = text.getString();
  // Until the application has it, the engine template is this
  // constructor's to give back when a later step fails.
  auto giveBack = [](PreparedEmbeddedEventExpressionTemplate* t) { t->release(); };
  std::unique_ptr<PreparedEmbeddedEventExpressionTemplate, decltype(giveBack)> made(nullptr, giveBack);
  try {
    made.reset(new PreparedEmbeddedEventExpressionTemplate(chars));
  } catch (const ZavuvivivuException& e) {
    engineLog(LoggingService::WARN, "Caught exception creating Java PreparedEventExpressionTemplate");
    engineLog(LoggingService::DEBUG, "%s", e.what());
    throw;
  }
  ZIvoListenerBase::checkTypes(application, made->getCoassignmentTypes(), *made);
  preparedTemplate_ = made.get();
  application->addPreparedEventExpressionTemplate(api, templateObject, this);
  made.release();
}

ZIvoPreparedEventExpressionTemplate::~ZIvoPreparedEventExpressionTemplate() {
  engineLog(LoggingService::DEBUG, "ZIvoPreparedEventExpressionTemplate::~ZIvoPreparedEventExpressionTemplate(): %p",
            static_cast<void*>(this));
  preparedTemplate_->release();
}

}  // namespace com::veloq::zavuvivivu
