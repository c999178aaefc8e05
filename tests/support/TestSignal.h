#pragma once
// A one-way flag that threads can wait on with a time limit: set once, it stays set. The
// test server uses it to cut its scripted pauses short when it stops.

#include <memory>

class TTestSignal {
public:
    TTestSignal();
    ~TTestSignal();
    TTestSignal(const TTestSignal&) = delete;
    TTestSignal& operator=(const TTestSignal&) = delete;

    void Set();
    // True when the signal is set, at once or within Milliseconds; false on time-out.
    bool Wait(unsigned Milliseconds);

private:
    struct TImpl;
    std::unique_ptr<TImpl> FImpl;
};
