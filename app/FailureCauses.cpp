/*
 * Turns a download's failure kind into the short Chinese cause that the visitor reads. Each listed
 * kind has its own text. None and Other fall through to the general text after the switch, as
 * would any value the switch does not list.
 */
#include "app/FailureCauses.h"

const char* const InstallerMissingText = "找不到安装程序";
const char* const InstallerNotStartedText = "安装程序无法启动";

const char* DownloadCauseText(TFailureKind Kind) {
    switch (Kind) {
    case TFailureKind::None:
    case TFailureKind::Other:
        break;
    case TFailureKind::BadAddress:
        return "下载地址有误";
    case TFailureKind::HostNotFound:
        return "找不到服务器";
    case TFailureKind::CannotConnect:
        return "无法连接服务器";
    case TFailureKind::NoAnswer:
        return "服务器没有响应";
    case TFailureKind::Certificate:
        return "证书不受信任";
    case TFailureKind::CertificateDate:
        return "证书已过期或系统时间有误";
    case TFailureKind::SecureChannel:
        return "无法建立安全连接";
    case TFailureKind::Proxy:
        return "代理服务器拒绝连接";
    case TFailureKind::NotFound:
        return "服务器上没有这个文件";
    case TFailureKind::Refused:
        return "服务器拒绝下载";
    case TFailureKind::ServerBusy:
        return "服务器暂时无法提供下载";
    case TFailureKind::BadAnswer:
        return "服务器的回应无法识别";
    case TFailureKind::Interrupted:
        return "下载中断";
    case TFailureKind::DiskFull:
        return "磁盘空间不足";
    case TFailureKind::FileError:
        return "无法保存下载的文件";
    case TFailureKind::HashMismatch:
        return "文件校验失败";
    case TFailureKind::Stopped:
        return "下载已停止";
    }
    // Reached by None, Other and any unlisted value.
    return "下载失败";
}
