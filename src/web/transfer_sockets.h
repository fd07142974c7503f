// The sockets libcurl opens for a handle's transfers, made and closed through callbacks of
// our own, so that a transfer cut short can have its connection shut down at once.
#pragma once

#include <curl/curl.h>

#include <mutex>
#include <vector>

namespace korvane {

class TransferSockets {
  public:
    // Sets the open and close callbacks on `easy`. Every connection made through them must be
    // closed before this object goes: use it only with CURLOPT_FORBID_REUSE.
    bool attach(CURL* easy);
    // Shuts down (does not close) every socket still open: libcurl's next read or write on it
    // fails at once, and it closes the socket as it always does.
    void shut_down_all();

  private:
    static curl_socket_t on_open(void* self, curlsocktype purpose, curl_sockaddr* address);
    static int on_close(void* self, curl_socket_t socket);

    std::mutex mutex_;
    std::vector<curl_socket_t> open_;
};

}  // namespace korvane
