// Widget tests run on the offscreen platform unless a display is chosen explicitly, away
// from the user's desktop: no session bus (the notification tests bring a private one) and a
// configuration folder of their own, so that no test pops up a notice or writes an autostart
// entry of the user's. The programs the tests start inherit the same.
#include <gtest/gtest.h>
#include <unistd.h>

#include <QApplication>
#include <cstdlib>
#include <filesystem>
#include <string>

int main(int argc, char** argv) {
    if (std::getenv("QT_QPA_PLATFORM") == nullptr) setenv("QT_QPA_PLATFORM", "offscreen", 1);
    const std::filesystem::path config =
        std::filesystem::temp_directory_path() / ("km-app-config-" + std::to_string(::getpid()));
    std::filesystem::remove_all(config);
    std::filesystem::create_directories(config);
    setenv("XDG_CONFIG_HOME", config.c_str(), 1);
    setenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/km-no-session-bus", 1);
    int status = 0;
    {
        QApplication app(argc, argv);
        ::testing::InitGoogleTest(&argc, argv);
        status = RUN_ALL_TESTS();
    }
    std::error_code error;
    std::filesystem::remove_all(config, error);
    return status;
}
