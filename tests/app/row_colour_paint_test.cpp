// The colours the user sees: a watch table view painted with rows in each state, looked at
// pixel by pixel.
#include <gtest/gtest.h>

#include <QApplication>
#include <QImage>
#include <QItemSelectionModel>
#include <QTest>

#include "app/qt_watch_table.h"
#include "app/row_colour_delegate.h"
#include "app/watch_table_view.h"
#include "text/code_page.h"
#include "watchlist/row_states.h"

namespace korvane {
namespace {

const QColor kGreen(0, 128, 0);
const QColor kRed(255, 0, 0);
const QColor kAmber(0xB3, 0x6B, 0x00);

class RowColourPaintTest : public ::testing::Test {
  protected:
    void SetUp() override {
        std::vector<WatchEntry> rows(4);
        const Text* states[] = {&state_valid(), &state_gone(), &state_failed(), &state_unchecked()};
        for (size_t i = 0; i < rows.size(); ++i) {
            // Thick strokes, so some glyph pixels carry the pen's exact colour.
            rows[i].cells[kColTitle] = gbk("■■■■■■") + std::to_string(i);
            rows[i].cells[kColSalesNow] = gbk("■■■");
            rows[i].cells[kColClaimedNow] = gbk("■■■");
            rows[i].cells[kColState] = *states[i];
        }
        table_.append_rows(rows);
        view_.setModel(&table_);
        table_.set_selection_model(view_.selectionModel());
        view_.setItemDelegate(new RowColourDelegate(&view_));
        view_.resize(700, 220);
        view_.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&view_));
    }

    // Pixels of exactly this colour inside the row's band of the viewport.
    int pixels_in_row(const QImage& image, int row, QColor colour) {
        const QRect band = view_.visualRect(table_.index(row, 0))
                               .united(view_.visualRect(table_.index(row, kColState)));
        int count = 0;
        for (int y = band.top(); y <= band.bottom(); ++y) {
            for (int x = 0; x < image.width(); ++x) {
                if (image.pixelColor(x, y) == colour) ++count;
            }
        }
        return count;
    }
    // Pixels of exactly this colour in one cell.
    int pixels_in_cell(const QImage& image, int row, int column, QColor colour) {
        const QRect cell = view_.visualRect(table_.index(row, column)).intersected(image.rect());
        int count = 0;
        for (int y = cell.top(); y <= cell.bottom(); ++y) {
            for (int x = cell.left(); x <= cell.right(); ++x) {
                if (image.pixelColor(x, y) == colour) ++count;
            }
        }
        return count;
    }
    QImage paint() { return view_.viewport()->grab().toImage(); }
    // The one of the state colours the row shows, or "none".
    std::string row_colour(const QImage& image, int row) {
        std::string found = "none";
        for (const auto& [name, colour] :
             {std::pair{"green", kGreen}, std::pair{"red", kRed}, std::pair{"amber", kAmber}}) {
            if (pixels_in_row(image, row, colour) > 0) {
                if (found != "none") return "mixed";
                found = name;
            }
        }
        return found;
    }

    QtWatchTable table_;
    WatchTableView view_;
};

TEST_F(RowColourPaintTest, EachStatePaintsItsColour) {
    const QImage image = paint();
    EXPECT_EQ(row_colour(image, 0), "green");
    EXPECT_EQ(row_colour(image, 1), "red");
    EXPECT_EQ(row_colour(image, 2), "amber");
    EXPECT_EQ(row_colour(image, 3), "none") << "a row never checked keeps the list's colour";
    EXPECT_EQ(pixels_in_row(image, 1, QColor(0, 0, 255)), 0);
}

// The colour belongs to the row: it follows the row when rows go or move, and changes with the
// row's state.
TEST_F(RowColourPaintTest, ColoursFollowTheirRows) {
    table_.delete_row(0);
    QImage image = paint();
    EXPECT_EQ(row_colour(image, 0), "red");
    EXPECT_EQ(row_colour(image, 1), "amber");
    EXPECT_EQ(row_colour(image, 2), "none");

    table_.set_cell(2, kColState, state_valid());
    image = paint();
    EXPECT_EQ(row_colour(image, 2), "green");
}

// A figure the last check could not read is grey, whatever the row's state, and its tooltip
// says which page failed and why; a check that reads it again clears the mark.
TEST_F(RowColourPaintTest, FiguresTheLastCheckCouldNotReadAreGrey) {
    const QColor grey = RowColourDelegate::kStaleText;
    view_.resize(1600, 220);  // the claimed column in sight too
    StaleFigures stale;
    stale.sales_cause = gbk("服务器响应超时");
    table_.set_stale_figures(1, stale);  // a gone row whose item page failed

    QImage image = paint();
    EXPECT_GT(pixels_in_cell(image, 1, kColSalesNow, grey), 0);
    EXPECT_EQ(pixels_in_cell(image, 1, kColSalesNow, kRed), 0);
    EXPECT_GT(pixels_in_cell(image, 1, kColClaimedNow, kRed), 0) << "only the stale figure";
    EXPECT_EQ(pixels_in_cell(image, 1, kColClaimedNow, grey), 0);
    EXPECT_EQ(pixels_in_cell(image, 0, kColSalesNow, grey), 0) << "other rows keep their colour";
    const QString tip = table_.index(1, kColSalesNow).data(Qt::ToolTipRole).toString();
    EXPECT_TRUE(tip.contains(QString::fromUtf8("商品页本次未能读取：服务器响应超时"))) << tip.toStdString();
    EXPECT_TRUE(tip.contains(QString::fromUtf8("上次读数"))) << tip.toStdString();
    EXPECT_FALSE(table_.index(1, kColClaimedNow).data(Qt::ToolTipRole).toString().contains(
        QString::fromUtf8("上次读数")));

    table_.set_stale_figures(1, {});
    image = paint();
    EXPECT_EQ(pixels_in_cell(image, 1, kColSalesNow, grey), 0);
    EXPECT_GT(pixels_in_cell(image, 1, kColSalesNow, kRed), 0);
}

TEST_F(RowColourPaintTest, ASelectedRowStillShowsItsState) {
    QApplication::setActiveWindow(&view_);
    view_.setFocus();
    ASSERT_TRUE(QTest::qWaitFor([&] { return view_.hasFocus(); }));
    view_.selectionModel()->setCurrentIndex(
        table_.index(1, 0), QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    view_.selectionModel()->select(table_.index(3, 0),
                                   QItemSelectionModel::Select | QItemSelectionModel::Rows);

    const QImage image = paint();
    const QColor highlight = view_.palette().color(QPalette::Active, QPalette::Highlight);
    EXPECT_EQ(row_colour(image, 1), "red");
    EXPECT_EQ(pixels_in_row(image, 1, highlight), 0) << "tinted, not the full selection colour";
    const QColor row_background = image.pixelColor(view_.visualRect(table_.index(1, 6)).center());
    EXPECT_NE(row_background, view_.palette().color(QPalette::Base)) << "still seen as selected";
    // A selected row without a state colour keeps the list's own selection colours.
    EXPECT_GT(pixels_in_row(image, 3, highlight), 0);
}

}  // namespace
}  // namespace korvane
