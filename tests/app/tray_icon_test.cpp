/*
 * Checks TrayIcon on its own: add_icon fills a fixed-layout record and shows a QSystemTrayIcon,
 * icon_from_ico_bytes decodes one entry of icon-file bytes, and activations reach a callback as
 * numeric codes. The callback only fires for an added icon with a window, and remove_icon or the
 * window's destruction cuts it off. check_notification_area reports only a change from missing to
 * present. Each test gets a fresh window and TrayIcon, so no state carries over.
 */
#include "app/tray_icon.h"

#include <gtest/gtest.h>

#include <QImage>
#include <QPixmap>
#include <QWidget>
#include <memory>
#include <vector>

#include "app/qt_text.h"
#include "shell/tray_icon_picture.h"
#include "text/code_page.h"

namespace korvane {
namespace {

class TrayIconTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // Kept in a unique_ptr so a test can destroy the window while the tray still refers to it.
        window_ = std::make_unique<QWidget>();
        window_->setWindowTitle(QString::fromUtf8("Korvane跑单监视器V1.5版"));
    }
    bool add() {
        // The true argument takes the picture from the given bytes; IconSourcesAndBadFiles shows
        // that false uses the window's own icon.
        return tray_.add_icon(window_.get(), program_icon_ico_bytes(), true,
                              to_text(window_->windowTitle()));
    }
    void hook() {
        tray_.set_callback([this](uint32_t code) { codes_.push_back(code); });
    }

    std::unique_ptr<QWidget> window_;
    TrayIcon tray_;
    std::vector<uint32_t> codes_;
};

TEST_F(TrayIconTest, NullWindowAddsNothing) {
    EXPECT_FALSE(tray_.add_icon(nullptr, program_icon_ico_bytes(), true, "tip"));
    EXPECT_EQ(tray_.window(), nullptr);
    // A refused add leaves the record untouched, with size 0.
    EXPECT_EQ(tray_.record().size, 0u);
    EXPECT_FALSE(tray_.system_icon().isVisible());
}

TEST_F(TrayIconTest, AddFillsTheRecordAndShowsTheIconWithTheCaptionAsTip) {
    add();
    EXPECT_EQ(tray_.window(), window_.get());
    const TrayIconRecord& r = tray_.record();
    // These values are fixed; they do not depend on the window or the tip.
    EXPECT_EQ(r.size, 488u);
    EXPECT_EQ(r.id, 1u);
    EXPECT_EQ(r.flags, 0x17u);
    EXPECT_EQ(r.callback_message, 0x2DA5u);
    EXPECT_EQ(r.timeout, 10000u);
    // The window handle is stored cut to 32 bits.
    EXPECT_EQ(r.window, static_cast<uint32_t>(window_->winId()));
    EXPECT_NE(r.icon, 0u);
    // The record holds the caption in GBK, while the tooltip keeps the window's own QString.
    EXPECT_EQ(tip_of(r), gbk("Korvane跑单监视器V1.5版"));
    EXPECT_EQ(tray_.system_icon().toolTip(), window_->windowTitle());
    EXPECT_TRUE(tray_.system_icon().isVisible());
    const QImage shown = tray_.system_icon().icon().pixmap(64, 64).toImage();
    // A clear corner and an opaque point inside show the decoded picture kept its alpha channel.
    EXPECT_EQ(shown.pixelColor(0, 0).alpha(), 0);
    EXPECT_EQ(shown.pixelColor(41, 32).alpha(), 255);
}

TEST_F(TrayIconTest, LongTipIsCutInTheRecordAndTheTooltip) {
    // 126 ASCII bytes plus one two-byte GBK character make 128 bytes.
    const Text tip = Text(126, 'a') + gbk("中");
    tray_.add_icon(window_.get(), program_icon_ico_bytes(), true, tip);
    // The two-byte character is dropped whole rather than split, so record and tooltip both end
    // with the 126 'a's.
    EXPECT_EQ(tip_of(tray_.record()), Text(126, 'a'));
    EXPECT_EQ(tray_.system_icon().toolTip(), QString(126, QChar('a')));
}

TEST_F(TrayIconTest, IconSourcesAndBadFiles) {
    QPixmap own(16, 16);
    own.fill(Qt::red);
    window_->setWindowIcon(QIcon(own));

    // With false the red window icon is shown; the record still gets a non-zero handle.
    tray_.add_icon(window_.get(), program_icon_ico_bytes(), false, "t");
    EXPECT_NE(tray_.record().icon, 0u);
    EXPECT_EQ(tray_.system_icon().icon().pixmap(16, 16).toImage().pixelColor(8, 8),
              QColor(Qt::red));

    // A file that does not decode gives an icon without a picture, still in its place.
    tray_.add_icon(window_.get(), "not an icon", true, "t");
    EXPECT_EQ(tray_.record().icon, 0u);
    EXPECT_TRUE(tray_.system_icon().isVisible());
    // An undecodable file gives a handle of 0 and a transparent picture, but the icon stays
    // visible.
    EXPECT_EQ(tray_.system_icon().icon().pixmap(16, 16).toImage().pixelColor(8, 8).alpha(), 0);
}

TEST_F(TrayIconTest, IconFromBytesGivesTheEntrySizes) {
    int w = -1, h = -1;
    const QIcon icon = tray_.icon_from_ico_bytes(program_icon_ico_bytes(), 0, &w, &h);
    ASSERT_FALSE(icon.isNull());
    EXPECT_EQ(w, 64);
    EXPECT_EQ(h, 64);
    EXPECT_EQ(icon.availableSizes().value(0), QSize(64, 64));

    // Index 1 does not exist in these bytes, so the icon is null and the width is reported as 0.
    EXPECT_TRUE(tray_.icon_from_ico_bytes(program_icon_ico_bytes(), 1, &w, &h).isNull());
    EXPECT_EQ(w, 0);
    EXPECT_TRUE(
        tray_.icon_from_ico_bytes(program_icon_ico_bytes().substr(0, 100), 0, &w, &h).isNull());
    // With 100 bytes the directory entry is there but the image is not, so the sizes are filled
    // and the icon is null.
    EXPECT_EQ(w, 64);  // the entry itself was there
    // Empty bytes give a null icon, and null size pointers are accepted.
    EXPECT_TRUE(tray_.icon_from_ico_bytes({}, 0, nullptr, nullptr).isNull());
}

TEST_F(TrayIconTest, EveryActivationReachesTheCallbackAsItsCode) {
    add();
    hook();
    auto& icon = tray_.system_icon();
    emit icon.activated(QSystemTrayIcon::Trigger);
    emit icon.activated(QSystemTrayIcon::DoubleClick);
    emit icon.activated(QSystemTrayIcon::Context);
    emit icon.activated(QSystemTrayIcon::MiddleClick);
    emit icon.activated(QSystemTrayIcon::Unknown);
    // Five activations give four codes: Unknown produces none.
    EXPECT_EQ(codes_, (std::vector<uint32_t>{0x201, 0x203, 0x204, 0x207}));
}

TEST_F(TrayIconTest, CallbackNeedsAWindowAndAGivenRoutine) {
    // A callback set before add_icon does not survive the add; after the add, set_callback with a
    // null routine still delivers nothing.
    hook();  // before add_icon: nothing is hooked
    add();
    emit tray_.system_icon().activated(QSystemTrayIcon::Trigger);
    EXPECT_TRUE(codes_.empty());

    tray_.set_callback(nullptr, false);  // hooked, but no routine
    emit tray_.system_icon().activated(QSystemTrayIcon::Trigger);
    EXPECT_TRUE(codes_.empty());

    hook();
    emit tray_.system_icon().activated(QSystemTrayIcon::Trigger);
    EXPECT_EQ(codes_, (std::vector<uint32_t>{0x201}));
}

TEST_F(TrayIconTest, RemoveTakesTheIconDownAndStopsEvents) {
    add();
    hook();
    tray_.remove_icon();
    EXPECT_EQ(tray_.window(), nullptr);
    EXPECT_FALSE(tray_.system_icon().isVisible());
    emit tray_.system_icon().activated(QSystemTrayIcon::Trigger);
    // After removal, the area disappearing and coming back reports nothing either.
    tray_.check_notification_area(false);
    tray_.check_notification_area(true);
    EXPECT_TRUE(codes_.empty());
    hook();  // no window any more
    emit tray_.system_icon().activated(QSystemTrayIcon::Trigger);
    EXPECT_TRUE(codes_.empty());
}

TEST_F(TrayIconTest, NotificationAreaComingBackIsReportedOnce) {
    add();
    hook();
    tray_.check_notification_area(false);
    tray_.check_notification_area(false);
    tray_.check_notification_area(true);
    tray_.check_notification_area(true);
    // Repeated false or true calls are ignored; only the step from false to true gives 1120.
    EXPECT_EQ(codes_, (std::vector<uint32_t>{1120}));
}

TEST_F(TrayIconTest, WindowGoingAwayIsReported) {
    add();
    hook();
    // Destroying the window reports 1130 and clears window(), so a later add with the null pointer
    // fails.
    window_.reset();
    EXPECT_EQ(codes_, (std::vector<uint32_t>{1130}));
    EXPECT_EQ(tray_.window(), nullptr);
    EXPECT_FALSE(tray_.add_icon(window_.get(), program_icon_ico_bytes(), true, "t"));
}

}  // namespace
}  // namespace korvane
