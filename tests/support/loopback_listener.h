// The listening socket of a loopback server: TCP on 127.0.0.1, at a given or a free port.
#pragma once

namespace korvane::test {

struct LoopbackListener {
    int fd = -1;  // -1 when the socket could not be made, bound or listened on
    int port = 0;
};

// Close-on-exec; non-blocking for servers that poll it, blocking otherwise. SO_REUSEADDR
// lets a fixed port be taken again at once after a run.
LoopbackListener listen_on_loopback(int port = 0, bool non_blocking = true);

}  // namespace korvane::test
