// The user's wording of failures and the one-message-per-streak rule.
#include "files/file_failure_text.h"

#include <gtest/gtest.h>

#include "files/failure_streak.h"
#include "text/code_page.h"

namespace korvane {
namespace {

// The text is made of the quoted file name, a phrase for the step, a reason for the errno and the
// code. An errno with no known reason falls back to a generic system error that keeps the number.
// A default FileResult, meaning success, gives an empty string.
TEST(FileFailureText, NamesTheFileTheStepAndTheReasonInGbk) {
    const FileResult full = file_failure(FileStep::write, ENOSPC, "/data/data2.db");
    EXPECT_EQ(file_failure_text(full), gbk("“data2.db”写入失败：磁盘空间不足（错误代码 28）"));
    // The settings file's name is converted to GBK, not passed on as UTF-8.
    const FileResult refused =
        file_failure(FileStep::open, EACCES, std::filesystem::path(u8"/d/配置.ini"));
    EXPECT_EQ(file_failure_text(refused), gbk("“配置.ini”无法打开：没有访问权限（错误代码 13）"));
    EXPECT_EQ(file_error_reason(12345), gbk("系统错误（错误代码 12345）"));
    EXPECT_EQ(file_failure_text(FileResult{}), "");
}

// note() returns true only on a failure that follows a success or the start. Tracing the table:
// step 1 tells, steps 2 and 3 stay quiet, the successes at 4 and 5 end the streak, and steps 6 and
// 8 each begin a new streak. failing() always matches the latest result.
TEST(FailureStreak, OneMessageWhenAStreakBegins) {
    const FileResult ok;
    const FileResult failed = file_failure(FileStep::write, ENOSPC, "f");
    struct Step {
        const FileResult* result;
        bool tell;
    };
    const Step steps[] = {{&ok, false},    {&failed, true}, {&failed, false}, {&failed, false},
                          {&ok, false},    {&ok, false},    {&failed, true},  {&ok, false},
                          {&failed, true}, {&failed, false}};
    FailureStreak streak;
    int i = 0;
    for (const Step& s : steps) {
        EXPECT_EQ(streak.note(*s.result), s.tell) << "step " << i;
        EXPECT_EQ(streak.failing(), !s.result->ok()) << "step " << i;
        ++i;
    }
}

}  // namespace
}  // namespace korvane
