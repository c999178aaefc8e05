#pragma once
// The download job: fetches one remote file in parallel byte ranges into a preallocated
// temporary file, keeps resume state beside it and reports progress and completion.

#include <cstdint>
#include <string>

class THttpDownload {
public:
    // The probe. Asks the server about URL with one HEAD request, following redirects,
    // and waits for the answer while the loop keeps running. Returns the final status;
    // on 200 RealURL is the final address, FileSize its Content-Length (-1 when missing)
    // and DocName its document name; otherwise RealURL is URL, FileSize 0 and DocName
    // empty. Every output is assigned on every call; nothing is thrown.
    static int GetHttpFileInfo(const std::string& URL, std::string& RealURL, std::int64_t& FileSize,
                               std::string& DocName);

    // The job itself (its parts, Start, Stop, the timer, resume state and completion)
    // is built on top of this probe and the mapped file writer.
};
