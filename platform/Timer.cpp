/*
 * Keeps the interval, enabled flag and handler, and after any change stops the native timer and
 * starts a new one only when all three allow it.
 */
#include "platform/Application.h"

TTimer::TTimer() = default;

TTimer::~TTimer() {
    if (FNativeId) StopNative();
}

void TTimer::SetInterval(unsigned Milliseconds) {
    if (Milliseconds == FInterval) return;
    FInterval = Milliseconds;
    UpdateTimer();
}

void TTimer::SetEnabled(bool Value) {
    if (Value == FEnabled) return;
    FEnabled = Value;
    UpdateTimer();
}

void TTimer::SetOnTimer(std::function<void(TTimer*)> Handler) {
    FOnTimer = std::move(Handler);
    UpdateTimer();
}

// Stop first, then restart, so a changed setting counts its interval again from this call.
void TTimer::UpdateTimer() {
    if (FNativeId) StopNative();
    if (FEnabled && FInterval > 0 && FOnTimer) StartNative();
}

void TTimer::Fire() {
    // A copy, so that the handler may replace itself or destroy the timer.
    auto Handler = FOnTimer;
    if (Handler) Handler(this);
}
