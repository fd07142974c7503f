#include "web/tls_trust.h"

#include <mutex>

namespace korvane {
namespace {

std::mutex trust_mutex;
std::string& trust_file() {
    // Never destroyed: requests may still be prepared on other threads while statics go away.
    static std::string* const file = new std::string;
    return *file;
}

}  // namespace

void set_extra_ca_file(const std::string& path) {
    std::lock_guard lock(trust_mutex);
    trust_file() = path;
}

std::string extra_ca_file() {
    std::lock_guard lock(trust_mutex);
    return trust_file();
}

}  // namespace korvane
