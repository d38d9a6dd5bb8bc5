/*
 * On glibc, malloc_trim(0) returns free heap pages; elsewhere nothing happens.
 */
#include "shell/ReleaseMemory.h"

#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace telvoro {

void ReleaseFreedMemory() {
#if defined(__GLIBC__)
    malloc_trim(0);
#endif
}

} // namespace telvoro
