#pragma once
// The check of a pinned file: its SHA-256 is computed from the complete temporary file before
// the file gets its final name. The file is read a slice at a time from a timer, so that the
// window keeps painting and answering while a large file is checked (a slow hash takes
// seconds per GiB), and a Stop ends the check.

#include <functional>
#include <memory>
#include <string>

#include "platform/Application.h"
#include "platform/Sha256.h"

// How a check ended: the digest in lower-case hex (empty when a read or the hash failed), or
// stopped before it was done.
using THashDone = std::function<void(const std::string& Actual, bool Stopped)>;

class THashCheck {
public:
    THashCheck();
    // Begins to hash FileName; false when it cannot be opened. OnDone follows from the loop.
    bool Start(const std::string& FileName, THashDone OnDone);
    // The check ends at its next slice, with Stopped.
    void Stop() { FStopping = true; }

private:
    void Step();
    void Finish(const std::string& Actual, bool Stopped);

    std::unique_ptr<TSha256File> FFile;
    TTimer FTimer;
    THashDone FOnDone;
    bool FStopping = false;
};
