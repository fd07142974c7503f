/*
 * Turns a failed page result into one line of system text, testing causes in this order:
 * throttling, transfer error, status other than 200, empty page, missing marker.
 */
#include "probes/page_probe.h"

#include "text/code_page.h"

namespace korvane {

Text describe_page_failure(const PageResult& result, const Text& marker) {
    if (result.throttled) {
        // Status 0 (a wait, with no request sent) or 200 (a phrase on the page) gets the general
        // throttle text.
        return result.status != 0 && result.status != 200
                   ? gbk("服务器限流（状态 ") + text_from_int(result.status) + gbk("）")
                   : gbk("服务器限流，请稍后再试");
    }
    if (result.error != TransferError::none) return describe_transfer_error(result.error);
    if (result.status != 0 && result.status != 200) {
        return gbk("服务器返回状态 ") + text_from_int(result.status);
    }
    if (result.page.empty()) return gbk("服务器返回了空页面");
    return gbk("页面中没有“") + marker + gbk("”");
}

}  // namespace korvane
