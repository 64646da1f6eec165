/* The maths routines that native ROZ code calls, under the names the code
 * generator registers (".clang." in front). Each forwards to the platform's
 * libm, which is the engine's maths library; compiled to LLVM bitcode and
 * marked always-inline, they let the optimiser see the calls, and any call
 * left over binds to libm when a compiled library is loaded. */
#include <math.h>

double __ieee754_exp(double x) { return exp(x); }
double __ieee754_log(double x) { return log(x); }
double __ieee754_log10(double x) { return log10(x); }
double __fd_sin(double x) { return sin(x); }
double __fd_cos(double x) { return cos(x); }
double __fd_tan(double x) { return tan(x); }
double __ieee754_asin(double x) { return asin(x); }
double __ieee754_acos(double x) { return acos(x); }
double __fd_atan(double x) { return atan(x); }
double __ieee754_atan2(double y, double x) { return atan2(y, x); }
double __fd_fabs(double x) { return fabs(x); }
