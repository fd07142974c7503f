// Chinese wording of file steps and of the system's error numbers.
#include "files/file_failure_text.h"

#include <cerrno>

#include "text/code_page.h"

namespace korvane {
namespace {

// Pairs a step with its wording; file_failure_text finds a step here by a scan of the whole table,
// so the order of entries does not matter.
struct StepPhrase {
    FileStep step;
    const char* phrase;  // follows the quoted file name
};
const StepPhrase kSteps[] = {
    {FileStep::open, "无法打开"},
    {FileStep::read, "读取出错"},
    {FileStep::too_large, "未读取"},
    {FileStep::not_a_file, "不是普通文件"},
    {FileStep::follow_link, "的符号链接无法解析"},
    {FileStep::inspect, "的属性无法读取"},
    {FileStep::create_temporary, "无法保存，临时文件无法创建"},
    {FileStep::write, "写入失败"},
    {FileStep::flush, "写入磁盘失败"},
    {FileStep::keep_owner, "无法保存，原文件的所有者无法保留"},
    {FileStep::keep_permissions, "无法保存，原文件的权限无法保留"},
    {FileStep::close, "写入后关闭失败"},
    {FileStep::replace, "无法替换为新内容"},
    {FileStep::backup, "无法备份"},
    {FileStep::remove, "无法删除"},
};

// Pairs an errno value with its wording; EMFILE and ENFILE share one wording, as do EBUSY and
// ETXTBSY.
struct Reason {
    int error_number;
    const char* reason;
};
const Reason kReasons[] = {
    {ENOENT, "找不到文件或文件夹"},
    {ENOTDIR, "路径中有一项不是文件夹"},
    {EISDIR, "这是一个文件夹"},
    {EACCES, "没有访问权限"},
    {EPERM, "不允许此操作"},
    {EROFS, "磁盘是只读的"},
    {ENOSPC, "磁盘空间不足"},
    {EDQUOT, "超出磁盘配额"},
    {EFBIG, "文件太大"},
    {EIO, "磁盘读写错误"},
    {EMFILE, "打开的文件太多"},
    {ENFILE, "打开的文件太多"},
    {ENAMETOOLONG, "文件名太长"},
    {ELOOP, "符号链接层数太多"},
    {EBUSY, "文件正被占用"},
    {ETXTBSY, "文件正被占用"},
    {EXDEV, "不能跨磁盘操作"},
    {EEXIST, "文件已存在"},
    {ENOMEM, "内存不足"},
    {EMLINK, "链接数太多"},
    {EAGAIN, "资源暂时不可用"},
    {EINVAL, "不是可以读写的普通文件"},
    {ESTALE, "网络文件已失效"},
    {EPIPE, "读取的一方已关闭"},
};

}  // namespace

Text file_error_reason(int error_number) {
    // strerror is not used: its wording follows the locale, in a code page of its own.
    const char* reason = "系统错误";
    // Scans every entry without stopping; an errno that is not listed keeps the default wording,
    // and the number is always appended so that such failures can still be told apart.
    for (const Reason& r : kReasons) {
        if (r.error_number == error_number) reason = r.reason;
    }
    return gbk(reason) + gbk("（错误代码 ") + text_from_int(error_number) + gbk("）");
}

Text file_failure_text(const FileResult& result) {
    if (result.ok()) return {};
    // A step not found in kSteps, none included, leaves no phrase, so the line reads name, colon,
    // reason.
    const char* phrase = "";
    for (const StepPhrase& s : kSteps) {
        if (s.step == result.step) phrase = s.phrase;
    }
    // Only the last path component is shown, so "/srv/a/data2.db" gives "data2.db"; its UTF-8
    // bytes are converted to GBK to join the rest of the text.
    const Text name = gbk_from_utf8(result.file.filename().string());
    return gbk("“") + name + gbk("”") + gbk(phrase) + gbk("：") +
           file_error_reason(result.error_number);
}

}  // namespace korvane
