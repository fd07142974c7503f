// Printing and replacing the console's access token.
#include "cli/cli_token.h"

#include "cli/cli_data_dir.h"
#include "cli/cli_log.h"
#include "cli/cli_run.h"
#include "console/console_access.h"
#include "files/file_failure_text.h"
#include "text/code_page.h"

namespace korvane {
namespace {

using TokenStep = std::string (*)(const std::filesystem::path&, FileResult&);

// Shared by both token commands; they differ only in the step passed. The step returns the token,
// or an empty string with `failure` filled in.
int run_token(TokenStep step, const std::filesystem::path& data_dir, std::ostream& out,
              std::ostream& err) {
    LineLog messages(err);
    if (!check_data_dir(data_dir, messages)) return kExitUsage;
    FileResult failure;
    const std::string token = step(data_dir, failure);
    // An empty token is read as the step having failed, and `failure` then describes the cause.
    if (token.empty()) {
        messages.line("无法保存网页控制台的访问令牌：" + utf8_from_gbk(file_failure_text(failure)));
        return kExitFailed;
    }
    // If the token cannot be written out, the run exits 1, even when the step has already stored
    // the token.
    return write_output(out, token + "\n", messages) ? kExitOk : kExitFailed;
}

}  // namespace

int run_show_token(const std::filesystem::path& data_dir, std::ostream& out, std::ostream& err) {
    return run_token(ensure_console_token, data_dir, out, err);
}

int run_new_token(const std::filesystem::path& data_dir, std::ostream& out, std::ostream& err) {
    return run_token(replace_console_token, data_dir, out, err);
}

}  // namespace korvane
