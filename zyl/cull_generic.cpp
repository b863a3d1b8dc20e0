// The front end's block test for any x86-64 processor.
#define ZYL_CULL_FUNCTION zyl::CullGeneric
#include "cull_impl.h"
