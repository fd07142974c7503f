// The history window on a small history written by the history writer: the chart's series
// and markers, the list newest first, the export, and histories that are missing or damaged.
#include "app/history_window.h"

#include <gtest/gtest.h>

#include <QAbstractItemModel>
#include <QChart>
#include <QChartView>
#include <QHeaderView>
#include <QLabel>
#include <QLegendMarker>
#include <QPushButton>
#include <QScatterSeries>
#include <QScreen>
#include <QSignalSpy>
#include <QTableView>
#include <QTest>
#include <QXYSeries>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "app/qt_text.h"
#include "files/file_io.h"
#include "history/check_samples.h"
#include "history/history_writer.h"
#include "small_screen.h"
#include "support/host_doubles.h"
#include "support/temp_dir.h"
#include "text/code_page.h"
#include "text/local_time.h"

namespace korvane {
namespace {

namespace fs = std::filesystem;
using test::CheckSample;
using test::kSampleTime;
using test::row_check;

// The product of the row the window is opened on. Checks of any other product, or of this product
// under another link, must not show.
const std::string kProduct = "520001";
const std::string kLink = "http://shop.m.taobao.com/shop/coupon.htm?activityId=1&sellerId=2";

// The state text of a gone coupon, as the history records it and the list shows it back.
const char* const kGone = "优惠券不存在,或领光";

void write_history(const fs::path& data_dir, const std::vector<CheckSample>& checks) {
    HistoryWriterOptions options;
    // A retention this large keeps every sample inside the retention period, so the writer drops
    // none of them.
    options.retention_days = 100000;
    HistoryWriter writer(history_file_path(data_dir), options);
    for (const CheckSample& c : checks)
        writer.record(row_check(c));
    writer.close();
}

// Five checks of the row: valid, valid, gone (sales read, count kept), failed (both pages
// unreadable, figures kept), valid again; and checks of two other rows that must not show.
std::vector<CheckSample> sample_history() {
    const int64_t t = kSampleTime;
    // The entries at t + 30 (other link) and t + 150 (other product) carry 999 and 888. A leak of
    // either into the chart, list or export is then easy to spot.
    return {
        {kProduct, kLink, t, 110, 20},
        {kProduct, kLink + "&other", t + 30, 999, 999},
        {kProduct, kLink, t + 60, 120, 25},
        {kProduct, kLink, t + 120, 125, 25, kGone},
        {"777", kLink, t + 150, 888, 888, kGone},
        {kProduct, kLink, t + 180, 125, 25, "检测失败", "纯棉短袖T恤", true, true},
        {kProduct, kLink, t + 240, 140, 30},
    };
}

HistoryWindowRow sample_row() {
    // The row as the table holds it. Its add-time sales of 100 and claimed count of 10 become the
    // chart's reference lines.
    return {kProduct, kLink, gbk("纯棉短袖T恤"), "100", "10"};
}

template <class W>
W* control(QWidget* window, const char* name) {
    // Finds a child widget by object name. Returns nullptr when no child of that type has the
    // name.
    return window->findChild<W*>(QString::fromUtf8(name));
}

QXYSeries* series_named(QWidget* window, const char* name) {
    // Looks up a series by display name in the chart view. Returns nullptr when the view or the
    // series is missing, or when the series is not an XY series.
    auto* view = control<QChartView>(window, "历史图表");
    if (!view) return nullptr;
    for (QAbstractSeries* s : view->chart()->series()) {
        if (s->name() == QString::fromUtf8(name)) return qobject_cast<QXYSeries*>(s);
    }
    return nullptr;
}

// "(seconds after the sample time, value)" pairs, for readable failures.
std::vector<std::pair<int64_t, double>> points_of(QXYSeries* series) {
    std::vector<std::pair<int64_t, double>> out;
    if (!series) return out;
    for (const QPointF& p : series->points())
        out.emplace_back(static_cast<int64_t>(p.x() / 1000) - kSampleTime, p.y());
    return out;
}

class HistoryWindowTest : public ::testing::Test {
  protected:
    // Opens the window on the row and waits until it shows what it read.
    HistoryWindow& open(HistoryWindowRow row = sample_row()) {
        window_ = std::make_unique<HistoryWindow>(dir_.path(), std::move(row));
        window_->set_dialogs(&dialogs_);
        window_->show();
        // The spy is made after show, so a history_shown emitted during show would be missed. The
        // status check covers that case: a finished read is no longer reading, and no wait
        // happens.
        QSignalSpy shown(window_.get(), &HistoryWindow::history_shown);
        if (window_->status() == HistoryWindow::Status::reading) {
            EXPECT_TRUE(shown.wait(10000));
        }
        return *window_;
    }

    test::TempDir dir_{"history-window"};
    ScriptedDialogs dialogs_;
    std::unique_ptr<HistoryWindow> window_;
};

TEST_F(HistoryWindowTest, ChartShowsTheFreshFiguresAndTheAddTimeLines) {
    write_history(dir_.path(), sample_history());
    HistoryWindow& w = open();
    ASSERT_EQ(w.status(), HistoryWindow::Status::shown);
    EXPECT_EQ(w.objectName(), QString::fromUtf8("历史窗口"));
    EXPECT_TRUE(control<QChartView>(&w, "历史图表")->isVisible());
    EXPECT_FALSE(control<QLabel>(&w, "历史提示")->isVisible());

    using Points = std::vector<std::pair<int64_t, double>>;
    // The failed check kept its figures: no point. While gone, the count is the old one.
    EXPECT_EQ(points_of(series_named(&w, "现在销量")),
              (Points{{0, 110}, {60, 120}, {120, 125}, {240, 140}}));
    // Claimed has no point at 120 even though sales does. A gone check that kept its old count
    // adds no claimed point.
    EXPECT_EQ(points_of(series_named(&w, "现已领取")), (Points{{0, 20}, {60, 25}, {240, 30}}));
    // Reference lines over the whole time span at the add-time figures.
    EXPECT_EQ(points_of(series_named(&w, "添加时销量")), (Points{{0, 100}, {240, 100}}));
    EXPECT_EQ(points_of(series_named(&w, "添加时领取")), (Points{{0, 10}, {240, 10}}));
}

TEST_F(HistoryWindowTest, CouponChangesAreMarkedWithLegendEntries) {
    write_history(dir_.path(), sample_history());
    HistoryWindow& w = open();
    ASSERT_EQ(w.status(), HistoryWindow::Status::shown);
    QChart* chart = control<QChartView>(&w, "历史图表")->chart();
    // Each coupon change is a scatter series with one point at the change and a visible legend
    // entry. Gone is marked at 120. Back is marked at 240, after the failed check at 180.
    const struct {
        const char* name;
        int64_t at;
    } cases[] = {{"优惠券领光", 120}, {"优惠券恢复", 240}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto* markers = qobject_cast<QScatterSeries*>(series_named(&w, c.name));
        ASSERT_NE(markers, nullptr);
        const auto points = points_of(markers);
        ASSERT_EQ(points.size(), 1u);
        EXPECT_EQ(points[0].first, c.at);
        const auto legend = chart->legend()->markers(markers);
        ASSERT_EQ(legend.size(), 1);
        EXPECT_TRUE(legend[0]->isVisible());
    }
    // One vertical line per change, without a legend entry of its own.
    int vertical_lines = 0;
    for (QAbstractSeries* s : chart->series()) {
        auto* xy = qobject_cast<QXYSeries*>(s);
        // Vertical lines are recognised as unnamed XY series with exactly two points. Named series
        // are skipped, so the two-point reference lines are not counted.
        if (!s->name().isEmpty() || !xy || xy->count() != 2) continue;
        EXPECT_EQ(xy->at(0).x(), xy->at(1).x());
        // Each vertical line still has a legend marker, but it is hidden.
        EXPECT_FALSE(chart->legend()->markers(s).value(0)->isVisible());
        ++vertical_lines;
    }
    EXPECT_EQ(vertical_lines, 2);
}

TEST_F(HistoryWindowTest, ListShowsTheRowsChecksNewestFirst) {
    write_history(dir_.path(), sample_history());
    HistoryWindow& w = open();
    QAbstractItemModel* list = control<QTableView>(&w, "检测列表")->model();
    // Five rows: the row's own five checks, without the two from other rows, across six columns.
    ASSERT_EQ(list->rowCount(), 5);
    ASSERT_EQ(list->columnCount(), 6);
    const char* const titles[] = {"检测时间", "现在销量", "预计卖出",
                                  "现已领取", "转换率",   "单子状态"};
    for (int c = 0; c < 6; ++c)
        EXPECT_EQ(list->headerData(c, Qt::Horizontal).toString(), QString::fromUtf8(titles[c]));

    const struct {
        int64_t at;
        const char* sales;
        const char* claimed;
        const char* state;
    } expected[] = {{240, "140", "30", "状态正常"},
                    {180, "125", "25", "检测失败"},
                    {120, "125", "25", kGone},
                    {60, "120", "25", "状态正常"},
                    {0, "110", "20", "状态正常"}};
    for (int r = 0; r < 5; ++r) {
        SCOPED_TRACE(r);
        const auto& e = expected[r];
        const auto cell = [&](int c) { return list->index(r, c).data().toString(); };
        // The time cell must match the check's local time in the same text form that
        // text_from_datetime gives.
        EXPECT_EQ(cell(0), to_qstring(text_from_datetime(local_from_epoch(kSampleTime + e.at))));
        EXPECT_EQ(cell(1), QString::fromUtf8(e.sales));
        EXPECT_EQ(cell(3), QString::fromUtf8(e.claimed));
        EXPECT_EQ(cell(5), QString::fromUtf8(e.state));
    }
}

// Equal checks are one line that says until when and how many; the chart draws their line.
TEST_F(HistoryWindowTest, ARunOfEqualChecksIsOneLineWithItsLastCheckAndCount) {
    const int64_t t = kSampleTime;
    // Three equal checks on one day collapse to one list line whose end shows only hour and
    // minute. Two equal checks on different days show the full end time.
    write_history(dir_.path(), {{kProduct, kLink, t, 110, 20},
                                {kProduct, kLink, t + 600, 110, 20},
                                {kProduct, kLink, t + 1200, 110, 20},
                                {kProduct, kLink, t + 86400, 120, 20},
                                {kProduct, kLink, t + 2 * 86400, 120, 20}});
    HistoryWindow& w = open();
    QAbstractItemModel* list = control<QTableView>(&w, "检测列表")->model();
    ASSERT_EQ(list->rowCount(), 2);
    const DateTime last = local_from_epoch(t + 1200);  // the same day: its hour only
    EXPECT_EQ(list->index(1, 0).data().toString(),
              to_qstring(text_from_datetime(local_from_epoch(t))) +
                  QString::fromUtf8("～%1时%2分（3次）").arg(last.hour).arg(last.minute));
    EXPECT_EQ(list->index(0, 0).data().toString(),
              to_qstring(text_from_datetime(local_from_epoch(t + 86400))) +
                  QString::fromUtf8("～") +
                  to_qstring(text_from_datetime(local_from_epoch(t + 2 * 86400))) +
                  QString::fromUtf8("（2次）"));
    auto* sales = qobject_cast<QXYSeries*>(series_named(&w, "现在销量"));
    ASSERT_NE(sales, nullptr);
    // The chart draws the first and last check of each run: 2 + 2 = 4 sales points.
    EXPECT_EQ(sales->count(), 4) << "each record's first and last check";
}

// A long history: the list holds every check, the chart a bounded number of points that
// still spans the whole time.
TEST_F(HistoryWindowTest, LongHistoryListsEveryCheckAndChartsFewerPoints) {
    std::vector<CheckSample> checks;
    // 6000 checks one minute apart. The chart must thin them to at most 2000 points, yet keep its
    // first point at 0 and its last at 5999 * 60 = 359940 seconds.
    for (int i = 0; i < 6000; ++i)
        checks.push_back({kProduct, kLink, kSampleTime + i * 60, 100 + i, 20 + i});
    write_history(dir_.path(), checks);
    HistoryWindow& w = open();
    ASSERT_EQ(w.status(), HistoryWindow::Status::shown);
    EXPECT_EQ(control<QTableView>(&w, "检测列表")->model()->rowCount(), 6000);
    for (const char* name : {"现在销量", "现已领取"}) {
        SCOPED_TRACE(name);
        const auto points = points_of(series_named(&w, name));
        ASSERT_FALSE(points.empty());
        EXPECT_LE(points.size(), 2000u);
        EXPECT_EQ(points.front().first, 0);
        EXPECT_EQ(points.back().first, 5999 * 60);
    }
}

TEST_F(HistoryWindowTest, ExportWritesTheRowsChecksToTheChosenFile) {
    write_history(dir_.path(), sample_history());
    HistoryWindow& w = open();
    QString suggested;
    const fs::path csv = dir_.path() / "导出.csv";
    // The chooser is replaced: it records the suggested file name and returns a path in the
    // temporary directory, with no dialog shown.
    w.set_file_chooser([&](QWidget*, const QString& name) {
        suggested = name;
        return QString::fromStdU16String(csv.u16string());
    });
    auto* button = control<QPushButton>(&w, "导出CSV");
    ASSERT_TRUE(button->isEnabled());
    EXPECT_EQ(button->text(), QString::fromUtf8("导出CSV"));
    button->click();

    EXPECT_TRUE(suggested.contains(QString::fromStdString(kProduct)));
    Bytes bytes;
    ASSERT_TRUE(read_file(csv, bytes));
    // rfind from position 0 is a starts-with test. The file must begin with a UTF-8 byte order
    // mark followed by the header.
    EXPECT_EQ(bytes.rfind("\xEF\xBB\xBF"
                          "checked_at,product_id,",
                          0),
              0u)
        << bytes;
    // Header plus the row's five checks, oldest first; none of the other rows.
    EXPECT_EQ(std::count(bytes.begin(), bytes.end(), '\n'), 6);
    // Oldest first: the first check's 110 comes before the last check's 140.
    EXPECT_LT(bytes.find(",110,"), bytes.find(",140,"));
    // The other rows' figures, 999 and 888, never reach the file.
    EXPECT_EQ(bytes.find("999"), std::string::npos);
    EXPECT_EQ(bytes.find("888"), std::string::npos);
    // The export notice names the count of checks written, 5.
    EXPECT_TRUE(control<QLabel>(&w, "导出提示")->text().contains(QStringLiteral("5")));
    EXPECT_TRUE(dialogs_.messages.empty());
}

TEST_F(HistoryWindowTest, ExportCancelledOrFailing) {
    write_history(dir_.path(), sample_history());
    HistoryWindow& w = open();
    // An empty path from the chooser counts as cancelled: no message box and an empty notice.
    w.set_file_chooser([](QWidget*, const QString&) { return QString(); });
    w.export_csv();
    EXPECT_TRUE(dialogs_.messages.empty());
    EXPECT_TRUE(control<QLabel>(&w, "导出提示")->text().isEmpty());

    // A path in a folder that does not exist makes the write fail. The result is one message whose
    // text starts with the failure prefix, and no file is left behind.
    const fs::path nowhere = dir_.path() / "no-such-folder" / "out.csv";
    w.set_file_chooser(
        [&](QWidget*, const QString&) { return QString::fromStdU16String(nowhere.u16string()); });
    w.export_csv();
    ASSERT_EQ(dialogs_.messages.size(), 1u);
    EXPECT_EQ(dialogs_.messages[0].title, gbk("提示"));
    EXPECT_EQ(dialogs_.messages[0].text.rfind(gbk("导出失败："), 0), 0u);
    EXPECT_FALSE(fs::exists(nowhere));
}

// Histories the window cannot chart: it says so in place of the chart and offers no export.
TEST_F(HistoryWindowTest, MissingEmptyOrDamagedHistory) {
    const struct {
        const char* name;
        std::function<void(const fs::path& file)> make;
        HistoryWindow::Status status;
        const char* notice;  // the start of the label's text
    } cases[] = {
        {"no history file", [](const fs::path&) {}, HistoryWindow::Status::no_history,
         "这一行还没有检测历史"},
        {"other rows only",
         [](const fs::path& file) {
             write_history(file.parent_path(), {{"777", kLink, kSampleTime, 1, 1}});
         },
         HistoryWindow::Status::no_history, "这一行还没有检测历史"},
        // What the writer leaves for a moment before it has made its tables.
        {"empty file", [](const fs::path& file) { std::ofstream(file, std::ios::binary); },
         HistoryWindow::Status::no_history, "这一行还没有检测历史"},
        {"not a database",
         [](const fs::path& file) {
             // 8192 bytes of one repeated character: not empty, but with no database header.
             std::ofstream(file, std::ios::binary) << std::string(8192, 'x');
         },
         HistoryWindow::Status::unreadable, "检测历史无法读取"},
        {"damaged pages",
         [](const fs::path& file) {
             std::vector<CheckSample> many;
             // 3000 checks make the file span several 4096-byte blocks.
             for (int i = 0; i < 3000; ++i)
                 many.push_back({kProduct, kLink, kSampleTime + i, 100 + i, 20});
             write_history(file.parent_path(), many);
             std::fstream f(file, std::ios::in | std::ios::out | std::ios::binary);
             f.seekp(4096);
             // Everything after the first 4096 bytes is overwritten, while the start of the file
             // stays as written.
             f << std::string(fs::file_size(file) - 4096, '\x5A');
         },
         HistoryWindow::Status::unreadable, "检测历史无法读取"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case gets a fresh directory named by its index, so no case sees another's file.
        test::TempDir dir(std::string("history-window-") + std::to_string(&c - cases));
        c.make(history_file_path(dir.path()));
        HistoryWindow w(dir.path(), sample_row());
        w.show();
        QSignalSpy shown(&w, &HistoryWindow::history_shown);
        // Unlike open(), this waits for history_shown in every case. Each history here, even a
        // missing one, must be reported by a signal after show returns.
        ASSERT_TRUE(shown.wait(10000));
        EXPECT_EQ(w.status(), c.status);
        auto* notice = control<QLabel>(&w, "历史提示");
        EXPECT_TRUE(notice->isVisible());
        EXPECT_TRUE(notice->text().startsWith(QString::fromUtf8(c.notice)))
            << notice->text().toStdString();
        EXPECT_FALSE(control<QChartView>(&w, "历史图表")->isVisible());
        EXPECT_FALSE(control<QPushButton>(&w, "导出CSV")->isEnabled());
        EXPECT_EQ(control<QTableView>(&w, "检测列表")->model()->rowCount(), 0);
    }
}

// Closing the window while it still reads neither crashes nor leaves the reader behind.
TEST_F(HistoryWindowTest, DestroyedWhileReading) {
    write_history(dir_.path(), sample_history());
    // Twenty windows are destroyed right after show, while their reads may still be running.
    for (int i = 0; i < 20; ++i) {
        auto w = std::make_unique<HistoryWindow>(dir_.path(), sample_row());
        w->show();
        w.reset();
    }
    // Delivers whatever the readers posted after their windows were gone. Any such delivery must
    // not reach a destroyed window.
    QCoreApplication::processEvents();
}

// On a 1024 × 600 screen the window opens whole on the available area, frame included, with
// room for both its chart and its list.
TEST_F(HistoryWindowTest, FitsA1024By600Screen) {
    // Runs OnTheSmallScreen as a child on a 1024 × 600 screen and passes only if that run passes.
    EXPECT_TRUE(test::passes_on_small_screen("HistoryWindowTest.OnTheSmallScreen"));
}

TEST_F(HistoryWindowTest, OnTheSmallScreen) {
    if (!test::on_small_screen()) GTEST_SKIP() << "runs only as the child of FitsA1024By600Screen";
    write_history(dir_.path(), sample_history());
    HistoryWindow& w = open();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));
    const QRect area = w.screen()->availableGeometry();
    EXPECT_TRUE(area.contains(w.frameGeometry()))
        << w.frameGeometry().y() << " " << w.frameGeometry().height();
    // The frame must differ from the geometry, so the containment check above covers a real frame.
    EXPECT_NE(w.frameGeometry(), w.geometry()) << "the platform draws a frame";
    EXPECT_GE(w.width(), 800) << "the chart keeps its width";

    auto* chart = control<QChartView>(&w, "历史图表");
    auto* list = control<QTableView>(&w, "检测列表");
    auto* button = control<QPushButton>(&w, "导出CSV");
    ASSERT_TRUE(chart && list && button);
    EXPECT_TRUE(chart->isVisible());
    EXPECT_GE(chart->height(), 240);
    // Every check of the sample shows in the list without scrolling.
    const int rows = static_cast<int>(w.records().size());
    // Viewport height of at least rows × default row height means every record fits without
    // scrolling.
    EXPECT_GE(list->viewport()->height(), rows * list->verticalHeader()->defaultSectionSize());
    // The export button's rectangle, mapped into window coordinates, lies wholly inside the
    // window.
    EXPECT_TRUE(w.rect().contains(QRect(button->mapTo(&w, QPoint(0, 0)), button->size())));
}

}  // namespace
}  // namespace korvane
