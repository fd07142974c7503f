// Which certificate authorities the HTTP clients trust: the system's, and for tests one file
// of their own (the authority of a loopback HTTPS server's certificate made for the test).
#pragma once

#include <string>

namespace korvane {

// PEM certificates trusted by every request prepared from now on, in place of libcurl's
// bundle file (a certificate directory libcurl was built with stays trusted). The empty
// text goes back to the system's store. The program never calls this; tests do.
void set_extra_ca_file(const std::string& path);

// The file set above; empty when none is.
std::string extra_ca_file();

}  // namespace korvane
