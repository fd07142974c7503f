/*
 * Maps each TransferError to the phrase shown to the user, with every literal passed through gbk.
 * The one-argument form forwards with a default name for the URL, and only bad_url and
 * unsupported_scheme put that address in front of their phrase.
 */
#include "web/transfer_error.h"

#include "text/code_page.h"

namespace korvane {

Text describe_transfer_error(TransferError error) {
    return describe_transfer_error(error, gbk("链接地址"));
}

Text describe_transfer_error(TransferError error, std::string_view address) {
    switch (error) {
        case TransferError::none:
            return {};
        case TransferError::cannot_start:
            return gbk("无法发起请求");
        case TransferError::bad_url:
            return Text(address) + gbk("无效");
        case TransferError::unsupported_scheme:
            return Text(address) + gbk("的协议不受支持（只能是 http:// 或 https://）");
        case TransferError::cannot_resolve:
            return gbk("找不到服务器（域名无法解析）");
        case TransferError::cannot_connect:
            return gbk("无法连接（连接被拒绝或主机不可达）");
        case TransferError::tls_failed:
            return gbk("安全连接失败（TLS 握手或证书验证失败）");
        case TransferError::timed_out:
            return gbk("服务器响应超时");
        case TransferError::stopped:
            return gbk("已取消");
        case TransferError::broken:
            return gbk("连接中断或服务器应答无效");
        case TransferError::throttled:
            return gbk("服务器限流，请稍后再试");
    }
    // The switch names every enumerator, so this is reached only for a value outside them, such as
    // a cast integer, which then yields empty text like none.
    return {};
}

}  // namespace korvane
