// The colours the user sees: a watch table view painted with rows coloured through the colour
// store, looked at pixel by pixel.
#include <gtest/gtest.h>

#include <QApplication>
#include <QImage>
#include <QItemSelectionModel>
#include <QTest>

#include "app/qt_watch_table.h"
#include "app/row_colour_delegate.h"
#include "app/watch_table_view.h"
#include "text/code_page.h"

namespace korvane {
namespace {

class RowColourPaintTest : public ::testing::Test {
  protected:
    void SetUp() override {
        std::vector<WatchEntry> rows(3);
        for (WatchEntry& e : rows) {
            // Thick strokes, so some glyph pixels carry the pen's exact colour.
            e.cells[kColTitle] = gbk("■■■■■■");
            e.cells[kColState] = gbk("■■■■■■");
        }
        table_.append_rows(rows);
        view_.setModel(&table_);
        table_.set_selection_model(view_.selectionModel());
        view_.setItemDelegate(new RowColourDelegate(&view_, store_));
        view_.resize(700, 200);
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
    QImage paint() { return view_.viewport()->grab().toImage(); }

    QtWatchTable table_;
    WatchTableView view_;
    RowColourStore store_;
};

const QColor kGreen(0, 128, 0);
const QColor kRed(255, 0, 0);

TEST_F(RowColourPaintTest, StoredColoursPaintGreenAndRedText) {
    store_.set_row_colour(&view_, &view_, 0, kColourGreen, kColourDefault);
    store_.set_row_colour(&view_, &view_, 1, kColourRed, kColourDefault);
    const QImage image = paint();
    EXPECT_GT(pixels_in_row(image, 0, kGreen), 0);
    EXPECT_EQ(pixels_in_row(image, 0, kRed), 0);
    EXPECT_GT(pixels_in_row(image, 1, kRed), 0);
    EXPECT_EQ(pixels_in_row(image, 1, kGreen), 0);
    EXPECT_EQ(pixels_in_row(image, 1, QColor(0, 0, 255)), 0);
    EXPECT_EQ(pixels_in_row(image, 2, kGreen) + pixels_in_row(image, 2, kRed), 0)
        << "a row never coloured keeps the list's own text colour";
}

TEST_F(RowColourPaintTest, SelectedFocusedRowKeepsTheSelectionColours) {
    store_.set_row_colour(&view_, &view_, 0, kColourGreen, kColourDefault);
    store_.set_row_colour(&view_, &view_, 1, kColourRed, kColourDefault);
    QApplication::setActiveWindow(&view_);
    view_.setFocus();
    ASSERT_TRUE(QTest::qWaitFor([&] { return view_.hasFocus(); }));
    view_.selectionModel()->setCurrentIndex(
        table_.index(0, 0), QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    // Row 1 selected too, but not the focused row: it keeps its stored colour.
    view_.selectionModel()->select(table_.index(1, 0),
                                   QItemSelectionModel::Select | QItemSelectionModel::Rows);

    const QImage image = paint();
    const QColor highlight = view_.palette().color(QPalette::Active, QPalette::Highlight);
    EXPECT_EQ(pixels_in_row(image, 0, kGreen), 0);
    EXPECT_GT(pixels_in_row(image, 0, highlight), 0);
    EXPECT_GT(pixels_in_row(image, 1, kRed), 0);
}

}  // namespace
}  // namespace korvane
