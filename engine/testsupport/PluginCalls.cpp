/*
 * Writes a small monitor around the given statements, injects it into the running engine and
 * returns what it printed as lines. Output capture opens before the injection and closes after the
 * main context is idle, so the monitor's output falls between the two.
 */
#include "testsupport/PluginCalls.h"

#include <gtest/gtest.h>

#include <sstream>

#include "core/ZavuvivivuImplementation.h"
#include "execution/Context.h"
#include "testsupport/EngineLifecycle.h"
#include "testsupport/FunctionExecutor.h"

namespace com::veloq::zavuvivivu::testsupport {

std::vector<std::string> runPluginCalls(const PluginCalls& monitor, const std::vector<std::string>& statements) {
  // Makes package names differ between calls in a process: calls1, calls2 and so on.
  static int unit = 0;
  std::string body;
  for (const std::string& statement : statements) {
    // The statement is pasted in as it stands, so it brings its own semicolon. With a try block
    // each, one that throws does not keep the next from running.
    body += "    try { " + statement +
            " } catch (com.veloq.exceptions.Exception e) { print e.getType() + \": \" + e.getMessage(); }\n";
  }
  const std::string text = "package calls" + std::to_string(++unit) + ";\n" + monitor.kind + " Calls {\n  import \"" +
                           monitor.plugin + "\" as " + monitor.alias + ";\n" + monitor.members +
                           "  action onload() {\n" + body + "  }\n}\n";
  std::vector<std::string> warnings, errors;
  ::testing::internal::CaptureStdout();
  EngineLifecycle::engine().injectMonitor(text.c_str(), warnings, errors, "calls.mon");
  runOn(*Context::getMainContext(), [](Context*) {});
  // Must come before the capture is read, or late output would be missing.
  waitUntilIdle(*Context::getMainContext());
  std::vector<std::string> out;
  std::istringstream in(::testing::internal::GetCapturedStdout());
  for (std::string line; std::getline(in, line);) out.push_back(line);
  for (const std::string& error : errors) out.push_back("error: " + error);
  return out;
}

std::string joinedLines(const std::vector<std::string>& lines) {
  std::string text;
  for (const std::string& line : lines) text += line + "\n";
  return text;
}

}  // namespace com::veloq::zavuvivivu::testsupport
