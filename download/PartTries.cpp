// How long a part keeps asking: a limit on failed requests in a row, for callers that
// would rather stop than wait for a server that keeps failing.

#include "download/HttpDownload.h"
#include "platform/Text.h"

bool THttpDownload::TriesUsedUp(TPartHttp* Part, std::uint16_t ErrCode) {
    const unsigned Failed = Part->CountFailure();
    if (MaxTries == 0 || Failed < MaxTries) return false;
    const std::string Why =
        ErrCode ? Part->ErrorText() : "the server answered " + IntToStr(Part->StatusCode());
    FailRun("a range of the file failed " + IntToStr(Failed) +
                " times in a row; the last time: " + Why,
            false);
    return true;
}
