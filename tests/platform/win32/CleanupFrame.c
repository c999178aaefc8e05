// A C function with a clean-up (gcc's cleanup attribute) between a throw and its catch. Its
// unwind record names the C personality routine, as the link-time optimiser's do for
// functions that only run destructors, so a throw through it exercises that routine.

#include "CleanupFrame.h"

static void CountCleanup(int** Counter) {
    ++**Counter;
}

__attribute__((noinline)) void CallThroughCleanupFrame(void (*Call)(void*), void* Argument,
                                                       int* Cleanups) {
    int* Counter __attribute__((cleanup(CountCleanup))) = Cleanups;
    Call(Argument);
}
