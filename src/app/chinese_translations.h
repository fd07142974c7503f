// Qt's own Chinese translations, so standard buttons and boxes read "确定", "取消", "是", "否"
// in a program whose every text is Chinese, whatever the system's language.
#pragma once

namespace korvane {

// Loads and installs them for the running application; false when the translation file is
// missing (the install script puts it in place).
bool install_chinese_translations();

}  // namespace korvane
