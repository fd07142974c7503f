// --show-token and --new-token: the web console's access token in the data folder's settings
// file. They take no lock: a console serving the folder reads the token afresh on each
// request, so a new token takes effect there at once.
#pragma once

#include <filesystem>
#include <ostream>

namespace korvane {

int run_show_token(const std::filesystem::path& data_dir, std::ostream& out, std::ostream& err);
int run_new_token(const std::filesystem::path& data_dir, std::ostream& out, std::ostream& err);

}  // namespace korvane
