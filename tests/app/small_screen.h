// Tests on a 1024 × 600 screen: a test of this binary runs again in a child process whose
// offscreen platform has one screen of that size, with the platform's window frames on.
#pragma once

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QGuiApplication>
#include <QProcess>
#include <QScreen>
#include <cstdlib>
#include <fstream>

#include "support/temp_dir.h"

namespace korvane::test {

constexpr const char* kSmallScreenVariable = "KM_SMALL_SCREEN_CHILD";

// In the child: true when this process runs on that screen.
inline bool on_small_screen() {
    const QScreen* screen = QGuiApplication::primaryScreen();
    return std::getenv(kSmallScreenVariable) != nullptr && screen &&
           screen->geometry() == QRect(0, 0, 1024, 600);
}

// Runs `test_name` in the child; its output when it did not pass.
inline ::testing::AssertionResult passes_on_small_screen(const char* test_name) {
    const TempDir dir("small-screen");
    const auto config = dir.path() / "screen.json";
    std::ofstream(config) << R"({"windowFrameMargins": true, "screens": [)"
                          << R"({"name": "laptop", "width": 1024, "height": 600}]})";
    QProcess child;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QString::fromLatin1(kSmallScreenVariable), QStringLiteral("1"));
    env.insert(QStringLiteral("QT_QPA_PLATFORM"),
               QStringLiteral("offscreen:configfile=") + QString::fromStdString(config.string()));
    child.setProcessEnvironment(env);
    child.setProcessChannelMode(QProcess::MergedChannels);
    child.start(QCoreApplication::applicationFilePath(),
                {QStringLiteral("--gtest_filter=") + QString::fromLatin1(test_name)});
    if (!child.waitForStarted() || !child.waitForFinished(50000)) {
        child.kill();
        child.waitForFinished();
        return ::testing::AssertionFailure() << test_name << " did not end";
    }
    const QByteArray output = child.readAll();
    if (child.exitCode() == 0 && output.contains("[       OK ] " + QByteArray(test_name))) {
        return ::testing::AssertionSuccess();
    }
    return ::testing::AssertionFailure() << output.toStdString();
}

}  // namespace korvane::test
