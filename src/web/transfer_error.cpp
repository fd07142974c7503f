#include "web/transfer_error.h"

#include "text/code_page.h"

namespace korvane {

Text describe_transfer_error(TransferError error) {
    switch (error) {
        case TransferError::none:
            return {};
        case TransferError::bad_url:
            return gbk("链接地址无效");
        case TransferError::cannot_resolve:
            return gbk("找不到服务器(域名无法解析)");
        case TransferError::cannot_connect:
            return gbk("无法连接到服务器");
        case TransferError::tls_failed:
            return gbk("安全连接失败(证书无效)");
        case TransferError::timed_out:
            return gbk("服务器响应超时");
        case TransferError::stopped:
            return gbk("已取消");
        case TransferError::broken:
            return gbk("连接中断或服务器应答无效");
    }
    return {};
}

}  // namespace korvane
