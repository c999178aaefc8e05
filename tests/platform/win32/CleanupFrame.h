#pragma once

#ifdef __cplusplus
extern "C" {
#endif

// Calls Call(Argument); on the way out, normal or by an exception, adds one to *Cleanups.
void CallThroughCleanupFrame(void (*Call)(void*), void* Argument, int* Cleanups);

#ifdef __cplusplus
}
#endif
