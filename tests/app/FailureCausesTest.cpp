// The words a visitor reads for each failure: what the client reports of a failed request,
// and what the job reports of its run, each to its short Chinese cause.

#include <gtest/gtest.h>

#include <set>
#include <string>

#include "app/FailureCauses.h"
#include "app/StatusText.h"
#include "http/HttpCli.h"

namespace {

TEST(FailureCauses, EachFailedRequestHasItsChineseCause) {
    const struct {
        std::uint16_t ErrCode;
        TTlsFailure Tls;
        int Status;
        const char* Cause;
    } Cases[] = {
        {httperrNone, TTlsFailure::None, 404, "服务器上没有这个文件"},
        {httperrNone, TTlsFailure::None, 410, "服务器上没有这个文件"},
        {httperrNone, TTlsFailure::None, 403, "服务器拒绝下载"},
        {httperrNone, TTlsFailure::None, 401, "服务器拒绝下载"},
        {httperrNone, TTlsFailure::None, 302, "服务器拒绝下载"}, // redirects without end
        {httperrNone, TTlsFailure::None, 503, "服务器暂时无法提供下载"},
        {httperrNone, TTlsFailure::None, 429, "服务器暂时无法提供下载"},
        {httperrNone, TTlsFailure::None, 407, "代理服务器拒绝连接"},
        {httperrNone, TTlsFailure::None, 206, "服务器的回应无法识别"}, // other bytes than asked
        {httperrHostNotFound, TTlsFailure::None, 404, "找不到服务器"},
        {10061, TTlsFailure::None, 404, "无法连接服务器"}, // Winsock's "refused"
        {111, TTlsFailure::None, 404, "无法连接服务器"},   // and Linux's
        {httperrAborted, TTlsFailure::None, 404, "服务器没有响应"},
        {httperrTls, TTlsFailure::NotTrusted, 404, "证书不受信任"},
        {httperrTls, TTlsFailure::NameMismatch, 404, "证书不受信任"},
        {httperrTls, TTlsFailure::Expired, 404, "证书已过期或系统时间有误"},
        {httperrTls, TTlsFailure::HandshakeFailed, 404, "无法建立安全连接"},
        {httperrTls, TTlsFailure::BadRecord, 200, "无法建立安全连接"},
        {httperrProxy, TTlsFailure::None, 404, "代理服务器拒绝连接"},
        {httperrBadUrl, TTlsFailure::None, 404, "下载地址有误"},
        {httperrNoStatusLine, TTlsFailure::None, 0, "服务器的回应无法识别"},
        {httperrBadResponse, TTlsFailure::None, 404, "服务器的回应无法识别"},
        {httperrTruncated, TTlsFailure::None, 200, "下载中断"},
    };
    for (const auto& C : Cases)
        EXPECT_EQ(DownloadCauseText(RequestFailureKind(C.ErrCode, C.Tls, C.Status)),
                  std::string(C.Cause))
            << C.ErrCode << " " << C.Status;
}

// Every kind the downloader can name has words of its own; only an unnamed failure gets the
// plain "下载失败".
TEST(FailureCauses, EveryKindHasItsOwnWords) {
    EXPECT_EQ(DownloadCauseText(TFailureKind::Other), std::string("下载失败"));
    EXPECT_EQ(DownloadCauseText(TFailureKind::HashMismatch), std::string("文件校验失败"));
    EXPECT_EQ(DownloadCauseText(TFailureKind::DiskFull), std::string("磁盘空间不足"));
    std::set<std::string> Seen = {DownloadCauseText(TFailureKind::Other)};
    for (int K = static_cast<int>(TFailureKind::BadAddress);
         K <= static_cast<int>(TFailureKind::Stopped); ++K)
        EXPECT_TRUE(Seen.insert(DownloadCauseText(static_cast<TFailureKind>(K))).second) << K;
}

TEST(FailureCauses, TheStatusBarNamesTheFirstFailedRowAndTheTipAddsTheDetail) {
    EXPECT_EQ(FailedStatusText("远程组件", "无法连接服务器", 1), "远程组件：无法连接服务器");
    EXPECT_EQ(FailedStatusText("远程组件", "无法连接服务器", 3),
              "远程组件：无法连接服务器（共 3 个组件安装失败）");
    EXPECT_EQ(FailureHintText("安装已取消", ""), "失败原因：安装已取消");
    EXPECT_EQ(
        FailureHintText("无法连接服务器", "cannot connect to 127.0.0.1:1: connection refused"),
        "失败原因：无法连接服务器\ncannot connect to 127.0.0.1:1: connection refused");
}

} // namespace
