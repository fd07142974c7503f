// The user's wording (GBK Chinese) of a failed file operation.
#pragma once

#include "files/file_result.h"
#include "text/text.h"

namespace korvane {

// The system's reason for errno `error_number` with its number, "磁盘空间不足（错误代码 28）"
// and the like; "系统错误（错误代码 N）" for one without a wording of its own.
Text file_error_reason(int error_number);

// One line naming the file (its name only), the step and the reason, for example
// "“data2.db”写入失败：磁盘空间不足（错误代码 28）". Empty for a success.
Text file_failure_text(const FileResult& result);

}  // namespace korvane
