// PluginStackWalks: the readers of the foreign frames that a Python or Java
// plug-in method's failure carries, in the form the ROZ exception conversion
// offers them errors (ForeignStackWalks.h). The plug-in host registers each
// when its language's support starts:
//
//   registerForeignStackWalk(&walkPythonStack);   // after Python is started
//   registerForeignStackWalk(&walkJavaStack);     // after the JVM is created
//
// walkPythonStack recognises InterpreterRuntimeExceptionException<py::object>,
// whose payload is a Python sequence of frames, each a sequence of three
// texts (owner, action, file) and an integer line. Holding the lock of the
// main Python interpreter through a fresh thread state, it prepends each
// frame in sequence order (so the last item ends up first), then releases the
// payload and the thread state. Python must be started (py::PythonManager).
// A Python payload may only be released under that lock: the walk does it,
// so a raiser whose error might escape without conversion releases it itself.
//
// walkJavaStack recognises InterpreterRuntimeExceptionException<
// java::details::Global<java::details::APIs::Object>>, whose payload is a
// Java stack-trace array, and prepends its elements from the last to the first (class name, method
// name, file name, line), so they lead in Java's own order. It runs on the
// calling thread's JNI environment.
//
// Both return true for their own payload (whether or not any frame could be
// read) and false for any other error; the first frame that cannot be read
// ends the walk silently. Neither throws.
//
// Thread safety: run on the thread converting the error.
#ifndef VQENGINE_PLUGINS_PLUGINSTACKWALKS_H
#define VQENGINE_PLUGINS_PLUGINSTACKWALKS_H

namespace com::veloq::zavuvivivu {

class InterpreterRuntimeException;
class ZavuvivivuEPLException;

bool walkPythonStack(const InterpreterRuntimeException& error, ZavuvivivuEPLException& exception);

bool walkJavaStack(const InterpreterRuntimeException& error, ZavuvivivuEPLException& exception);

}  // namespace com::veloq::zavuvivivu

#endif
