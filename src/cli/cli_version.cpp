// The program's version as the build defines it (CMake's project version).
#include "cli/cli_options.h"

#ifndef KM_VERSION
#define KM_VERSION ""
#endif

namespace korvane {

std::string cli_version_number() {
    return KM_VERSION;
}

std::string cli_version_text() {
    const std::string version = cli_version_number();
    return "korvane-monitor " + (version.empty() ? std::string("（未标版本的构建）") : version);
}

}  // namespace korvane
