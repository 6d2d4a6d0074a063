#include "app/AllocatorPolicy.h"

#include <malloc.h>

namespace tv {

void FixLargeBlockThreshold() {
    // Setting either value switches glibc's dynamic adjustment of both off.
    mallopt(M_MMAP_THRESHOLD, 128 * 1024);
    mallopt(M_TRIM_THRESHOLD, 128 * 1024);
}

}  // namespace tv
