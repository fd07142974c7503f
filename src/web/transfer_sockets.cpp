// Socket callbacks of libcurl that keep a list of the open sockets.
#include "web/transfer_sockets.h"

#ifdef _WIN32
#include <winsock2.h>
#else
#include <sys/socket.h>
#include <unistd.h>
#endif

#include <algorithm>

namespace korvane {

bool TransferSockets::attach(CURL* easy) {
    // The && chain stops at the first refused setopt and returns false, leaving any callbacks
    // already set in place. Both data pointers are this, so the object must outlive the handle's
    // connections.
    return curl_easy_setopt(easy, CURLOPT_OPENSOCKETFUNCTION, &TransferSockets::on_open) ==
               CURLE_OK &&
           curl_easy_setopt(easy, CURLOPT_OPENSOCKETDATA, this) == CURLE_OK &&
           curl_easy_setopt(easy, CURLOPT_CLOSESOCKETFUNCTION, &TransferSockets::on_close) ==
               CURLE_OK &&
           curl_easy_setopt(easy, CURLOPT_CLOSESOCKETDATA, this) == CURLE_OK;
}

void TransferSockets::shut_down_all() {
    // The lock keeps on_open and on_close, running on libcurl's thread, from changing open_ during
    // the loop.
    std::lock_guard lock(mutex_);
    for (const curl_socket_t socket : open_) {
#ifdef _WIN32
        ::shutdown(socket, SD_BOTH);
#else
        ::shutdown(socket, SHUT_RDWR);
#endif
    }
}

curl_socket_t TransferSockets::on_open(void* self_pointer, curlsocktype, curl_sockaddr* address) {
    auto* self = static_cast<TransferSockets*>(self_pointer);
    int type = address->socktype;
#ifdef SOCK_CLOEXEC
    type |= SOCK_CLOEXEC;  // a program started meanwhile must not inherit the connection
#endif
    const curl_socket_t socket = ::socket(address->family, type, address->protocol);
    // The failure goes back to libcurl unchanged, and nothing is recorded.
    if (socket == CURL_SOCKET_BAD) return socket;
    std::lock_guard lock(self->mutex_);
    self->open_.push_back(socket);
    return socket;
}

int TransferSockets::on_close(void* self_pointer, curl_socket_t socket) {
    auto* self = static_cast<TransferSockets*>(self_pointer);
    {
        std::lock_guard lock(self->mutex_);
        // Removes every entry equal to this socket; one never recorded leaves the list unchanged.
        self->open_.erase(std::remove(self->open_.begin(), self->open_.end(), socket),
                          self->open_.end());
    }
#ifdef _WIN32
    // The close happens after the lock is released, and its result is what libcurl receives.
    return ::closesocket(socket);
#else
    return ::close(socket);
#endif
}

}  // namespace korvane
