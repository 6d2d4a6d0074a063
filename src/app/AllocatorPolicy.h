#pragma once
// How the C library's allocator hands out large blocks, set once at start-up.

namespace tv {

// Fixes the size from which a block gets pages of its own (mmap) at 128 KiB.
//
// Left alone, glibc raises that size to the largest block freed so far (up to 32 MiB). A
// result's store grows by doubling its columns: once an early buffer is freed, every later
// buffer below the new size comes from the heap, and the holes the growth leaves there stay
// resident. With the size fixed, a large buffer is its own mapping, grows in place by mremap
// and goes back to the system when freed (the item list of a 100,000-row search held 4.4 MB
// less at its peak, 18.3 against 22.7 MB for 14.8 MB of values).
void FixLargeBlockThreshold();

}  // namespace tv
