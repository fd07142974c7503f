// A second window on a data folder brings the first one forward instead of opening: the
// window that holds the folder listens on a local socket named after the folder, and the
// second asks it to show itself there before it gives up.
#pragma once

#include <QObject>
#include <QString>
#include <chrono>
#include <filesystem>
#include <functional>

class QLocalServer;
class QWidget;

namespace korvane {

// The socket's name: one per user and absolute data folder.
QString summons_socket_name(const std::filesystem::path& data_dir);

// Listens for the second window; each "show" runs `show` and is answered.
class SummonsListener final : public QObject {
    Q_OBJECT
  public:
    SummonsListener(const std::filesystem::path& data_dir, std::function<void()> show,
                    QObject* parent = nullptr);
    // False when the socket could not be made; the window then opens alone, as before.
    bool listening() const;
    void set_show(std::function<void()> show) { show_ = std::move(show); }

  signals:
    // A "show" came and was answered.
    void summoned();

  private:
    void take_connection();

    QLocalServer* server_ = nullptr;
    std::function<void()> show_;
};

// Asks the window that holds `data_dir` to show itself. True when it answered within `limit`;
// false when nobody listens (a --watch or an older version holds the folder) or it is silent.
bool summon_running_window(const std::filesystem::path& data_dir,
                           std::chrono::milliseconds limit = std::chrono::milliseconds(5000));

// Shown, out of the tray or the taskbar, unminimised (a maximised window stays maximised),
// raised and active.
void bring_window_forward(QWidget* window);

}  // namespace korvane
