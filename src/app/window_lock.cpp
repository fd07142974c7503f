// The window's hold on its data directory.
#include "app/window_lock.h"

#include <QtGlobal>

#include "app/qt_text.h"
#include "text/code_page.h"

namespace korvane {

WindowLock lock_data_dir_for_window(const std::filesystem::path& data_dir, Dialogs& dialogs,
                                    const SummonHolder& summon) {
    WindowLock taken{DataDirLock::acquire(data_dir)};
    if (taken.lock.status() != DataDirLockStatus::kBusy) return taken;
    taken.handed_over = summon && summon();
    if (taken.handed_over) return taken;
    // Also on standard error, before the box: a window started from a terminal or by the
    // session's autostart leaves a trace of why it did not open.
    qWarning("%s", qUtf8Printable(to_qstring(taken.lock.message())));
    dialogs.message(taken.lock.message(), gbk("提示"), MessageButtons::ok);
    return taken;
}

}  // namespace korvane
