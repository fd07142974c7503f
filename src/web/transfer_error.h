// Why a request got no response, as far as the program can tell, and the words it uses to
// tell the user.
#pragma once

#include <string_view>

#include "text/text.h"

namespace korvane {

enum class TransferError {
    none,                // a response came (whatever its status)
    cannot_start,        // the request could not be set up (libcurl refused it, no memory)
    bad_url,             // not a URL the client can request
    unsupported_scheme,  // a URL, but neither http:// nor https://
    cannot_resolve,      // the host name is unknown
    cannot_connect,      // refused or unreachable
    tls_failed,          // the secure connection failed (an untrusted certificate, say)
    timed_out,           // silent past a time-out, or past the request's deadline
    stopped,             // cancelled by the program
    broken,              // the connection broke off, or the answer was not HTTP
    throttled,           // not sent: the host is throttling the program and is left alone
};

// A short Chinese phrase for a message's second line ("无法连接（连接被拒绝或主机不可达）");
// empty for none. `address` names the URL in the phrases about the URL itself ("推送地址"
// makes "推送地址无效"); without it the URL is a "链接地址". System text.
Text describe_transfer_error(TransferError error);
Text describe_transfer_error(TransferError error, std::string_view address);

}  // namespace korvane
