/* A stand-in for an interpreter library that stops short: it defines the
 * first 24 names the loader binds and nothing after them, so the binding
 * fails on the 25th (PyImport_ExecCodeModule). The definitions are never
 * called; only their addresses are looked up. */
#define VQ_STUB(name) \
  void name(void);    \
  void name(void) {}

VQ_STUB(Py_BuildValue)
VQ_STUB(PyCallable_Check)
VQ_STUB(Py_CompileStringFlags)
VQ_STUB(PyDict_Clear)
VQ_STUB(PyDict_Copy)
VQ_STUB(PyDict_New)
VQ_STUB(Py_EndInterpreter)
VQ_STUB(PyInterpreterState_Clear)
VQ_STUB(PyInterpreterState_Delete)
VQ_STUB(PyEval_ReleaseLock)
VQ_STUB(PyEval_AcquireLock)
VQ_STUB(PyErr_Clear)
VQ_STUB(PyErr_Fetch)
VQ_STUB(PyErr_Occurred)
VQ_STUB(PyErr_Restore)
VQ_STUB(PyEval_GetBuiltins)
VQ_STUB(PyEval_GetGlobals)
VQ_STUB(PyEval_RestoreThread)
VQ_STUB(PyEval_SaveThread)
VQ_STUB(Py_Finalize)
VQ_STUB(PyFloat_AsDouble)
VQ_STUB(PyGILState_Check)
VQ_STUB(PyGILState_GetThisThreadState)
VQ_STUB(PyImport_AppendInittab)
