// Why a request got no response, as far as the program can tell, and the words it uses to
// tell the user.
#pragma once

#include "text/text.h"

namespace korvane {

enum class TransferError {
    none,            // a response came (whatever its status)
    bad_url,         // not a URL the client can request
    cannot_resolve,  // the host name is unknown
    cannot_connect,  // refused or unreachable
    tls_failed,      // the secure connection failed (an untrusted certificate, say)
    timed_out,       // silent past a time-out, or past the request's deadline
    stopped,         // cancelled by the program
    broken,          // the connection broke off, or the answer was not HTTP
};

// A short Chinese phrase for a message's second line ("无法连接到服务器"); empty for none.
Text describe_transfer_error(TransferError error);

}  // namespace korvane
