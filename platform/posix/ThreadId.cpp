// A file of its own as its Windows twin is (for the size of Setup.exe, README "Size tactics").

#include "platform/Thread.h"

#include <pthread.h>

std::uint64_t CurrentThreadId() {
    return static_cast<std::uint64_t>(pthread_self());
}
