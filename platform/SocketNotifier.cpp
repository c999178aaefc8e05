// The loop's watch on one socket. Attach and Detach are the loop's own (platform/*/
// Application.cpp): on Windows they take a message number of its window, on Linux a source
// of its context.

#include "platform/Application.h"

TSocketNotifier::TSocketNotifier(TSocketHandle Socket, THandler Handler)
    : FSocket(Socket), FHandler(std::move(Handler)) {
    Attach();
}

TSocketNotifier::~TSocketNotifier() {
    Detach();
}
