// The part count's writer. A file of its own: the Windows linker keeps every function of an
// object it takes, and the installer keeps the default count.

#include "download/HttpDownload.h"
#include "platform/Exceptions.h"

void THttpDownload::SetPartCount(std::uint8_t Value) {
    if (Value < 1 || Value > 10) throw ERangeError("分块数量有误，正确取值范围为 1 到 10");
    FPartCount = Value;
}
