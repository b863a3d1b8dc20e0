// The front end's block test for processors with AVX2; this file is
// compiled with -mavx2. Everything it defines besides the entry point is
// local to it.
#define ZYL_CULL_FUNCTION zyl::CullAvx2
#include "cull_impl.h"
