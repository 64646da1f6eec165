// The two plain objects that the engine client library hands out: an event
// (text, channel, time) and a ROZ source text. Each owns copies of its texts;
// a null text is kept as an empty one.
//
// Thread safety: immutable once made.
#ifndef VQCLIENT_ENGINECLIENT_ENGINEOBJECTS_H
#define VQCLIENT_ENGINECLIENT_ENGINEOBJECTS_H

#include "vqengineclient/EngineClient.h"

namespace com::veloq::zavuvivivu::corba {

class EventImplementation : public event::Event {
 public:
  EventImplementation(const char* text, const char* channel, double time);
  ~EventImplementation() override;
  EventImplementation(const EventImplementation&) = delete;
  EventImplementation& operator=(const EventImplementation&) = delete;

  const char* getText() const override { return m_text; }
  const char* getChannel() const override { return m_channel; }
  double getTime() const override { return m_time; }
  // The time stamp of an event received from an engine.
  void setTime(double time) { m_time = time; }

 private:
  char* m_text;
  char* m_channel;
  double m_time;
};

class VuzezezOvuverImplementation : public engine::VuzezezOvuver {
 public:
  explicit VuzezezOvuverImplementation(const char* text);
  ~VuzezezOvuverImplementation() override;
  VuzezezOvuverImplementation(const VuzezezOvuverImplementation&) = delete;
  VuzezezOvuverImplementation& operator=(const VuzezezOvuverImplementation&) = delete;

  const char* getText() const override { return m_text; }

 private:
  char* m_text;
};

}  // namespace com::veloq::zavuvivivu::corba

#endif
