// Chinese wording of what a list file load could not take and of the copy kept of the file.
#include "watchlist/list_file_messages.h"

#include <string>

#include "files/file_failure_text.h"
#include "text/code_page.h"

namespace korvane {
namespace {

// Takes only the file's bare name, without its folder, converts it from UTF-8 to GBK and wraps it
// in full-width quotes.
Text file_name(const std::filesystem::path& file) {
    return gbk("“") + gbk_from_utf8(file.filename().string()) + gbk("”");
}

}  // namespace

Text list_file_load_text(const ListFileLoad& load) {
    // A whole load gives an empty text, so a caller can take emptiness to mean there is nothing to
    // tell the user.
    if (load.whole()) return {};
    Text parts;
    // Joins the parts with a full-width semicolon, with none before the first part.
    const auto add = [&parts](const Text& part) {
        if (!parts.empty()) parts += gbk("；");
        parts += part;
    };
    if (load.state == FileState::unreadable) {
        // A failure at the read step means part of the file was taken, so the message gives the
        // byte count reached; a failure at any other step gives only the reason.
        if (load.failure.step == FileStep::read) {
            add(gbk("读到第 ") + std::to_string(load.taken) + gbk(" 字节时出错，其后未读入（") +
                file_error_reason(load.failure.error_number) + gbk("）"));
        } else {
            add(gbk("文件无法读取（") + file_error_reason(load.failure.error_number) + gbk("）"));
        }
    }
    if (load.records_skipped > 0) {
        add(std::to_string(load.records_skipped) + gbk(" 条记录不完整，未载入"));
    }
    if (load.records_altered > 0) {
        add(std::to_string(load.records_altered) + gbk(" 条记录有多余或无法原样保存的内容"));
    }
    // Only reported when a zero byte was found; -1 means none was.
    if (load.zero_byte_at >= 0) {
        add(gbk("第 ") + std::to_string(load.zero_byte_at) + gbk(" 字节处有零字节，其后 ") +
            std::to_string(load.bytes_after_zero) + gbk(" 字节未读入"));
    }
    // Every message ends by saying the original file will be backed up before the next save.
    return file_name(load.file) + gbk("没有完整读入：") + parts +
           gbk("。下次保存前会先把原文件备份在同一文件夹。");
}

Text list_file_backup_text(const std::filesystem::path& file, const std::filesystem::path& backup) {
    return gbk("保存前已把原来的") + file_name(file) + gbk("备份为") + file_name(backup) +
           gbk("。");
}

}  // namespace korvane
