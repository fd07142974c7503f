// Builds the history window's chart.
#include "app/history_chart.h"

#include <QDateTime>
#include <QDateTimeAxis>
#include <QLegendMarker>
#include <QLineSeries>
#include <QPen>
#include <QScatterSeries>
#include <QValueAxis>
#include <algorithm>
#include <optional>

#include "app/row_colour_delegate.h"
#include "watchlist/row_states.h"

namespace korvane {
namespace {

// Each figure's line, axis line and reference line share one colour, so the reader can tell which
// axis a line belongs to.
const QColor kSalesColour(0x1f, 0x77, 0xb4);
const QColor kClaimedColour(0xe0, 0x7b, 0x10);
// Up to this many points a line also shows its points: a short history is a few dots.
constexpr qsizetype kPointsShownUpTo = 60;

// Seconds since the epoch to the milliseconds the time axis uses; e.g. 1000 becomes 1,000,000.
qreal ms_of(int64_t at) {
    return static_cast<qreal>(at) * 1000.0;
}

// Lowest and highest value added so far. It stays empty until the first add, and that first value
// sets both ends.
struct Range {
    double low = 0;
    double high = 0;
    bool empty = true;

    void add(double v) {
        low = empty ? v : std::min(low, v);
        high = empty ? v : std::max(high, v);
        empty = false;
    }
    // Some room above and below, and a span even for a flat line.
    void pad() {
        // With no values at all, a 0..1 axis still gives the chart something to draw.
        if (empty) {
            low = 0;
            high = 1;
            return;
        }
        // A real spread gets 8% of its span at each end; a flat line gets 5% of its value, but at
        // least 1. E.g. 100..200 gives room 8 and 92..208; flat at 50 gives room 2.5 and
        // 47.5..52.5.
        const double room = high > low ? (high - low) * 0.08 : std::max(1.0, high * 0.05);
        // Values that are all non-negative are never padded below zero: 0..10 gives room 0.8 and
        // becomes 0..10.8, not -0.8..10.8.
        low = low >= 0 && low - room < 0 ? 0 : low - room;
        high += room;
    }
};

QLineSeries* figure_line(const std::vector<SeriesPoint>& points, const char* name,
                         const QColor& colour) {
    auto* line = new QLineSeries;
    line->setName(QString::fromUtf8(name));
    line->setPen(QPen(colour, 2));
    QList<QPointF> list;
    list.reserve(static_cast<qsizetype>(points.size()));
    for (const SeriesPoint& p : points)
        list.append(QPointF(ms_of(p.at), p.value));
    line->replace(list);
    // A series of 61 or more points is drawn as a plain line without markers.
    line->setPointsVisible(list.size() <= kPointsShownUpTo);
    return line;
}

QLineSeries* reference_line(double value, qreal from, qreal to, const char* name,
                            const QColor& colour) {
    auto* line = new QLineSeries;
    line->setName(QString::fromUtf8(name));
    // Dashed, thinner and lighter than its figure's own line, so it reads as a reference rather
    // than as data.
    line->setPen(QPen(colour.lighter(130), 1.5, Qt::DashLine));
    // Two points at the same value, from the start to the end of the time range, make a level line
    // across the whole plot.
    line->append(from, value);
    line->append(to, value);
    return line;
}

// Adds the series to the chart before attaching the axes, because an axis can only be attached to
// a series that is already in the chart.
void attach(QChart* chart, QAbstractSeries* series, QAbstractAxis* x, QAbstractAxis* y) {
    chart->addSeries(series);
    series->attachAxis(x);
    series->attachAxis(y);
}

// Used for the lines drawn at each change, which would otherwise each add an unnamed legend entry.
void hide_from_legend(QChart* chart, QAbstractSeries* series) {
    for (QLegendMarker* marker : chart->legend()->markers(series))
        marker->setVisible(false);
}

}  // namespace

// Plots sales and claimed counts over a shared time axis, with one y axis for each. When the
// figures at add time are known, it adds a dashed line for each, and it marks every coupon change
// with a triangle. The caller owns the returned chart.
QChart* build_history_chart(const HistorySeries& series, const Text& sales_at_add,
                            const Text& claimed_at_add) {
    auto* chart = new QChart;
    chart->legend()->setAlignment(Qt::AlignBottom);
    chart->setMargins(QMargins(4, 4, 4, 4));

    // The time span of everything plotted; a single moment gets an hour either side.
    Range time;
    // Only the first and last point of each figure are used, so the points are taken to be in time
    // order.
    for (const auto* points : {&series.sales, &series.claimed}) {
        if (!points->empty()) {
            time.add(ms_of(points->front().at));
            time.add(ms_of(points->back().at));
        }
    }
    for (const CouponChange& c : series.changes)
        time.add(ms_of(c.checked_at));
    // When there is no time range or only a single moment, the axis is spread an hour either side
    // of now or of that moment; e.g. a lone point at 12:00 gives 11:00 to 13:00.
    if (time.empty || time.high == time.low) {
        const double middle = time.empty ? ms_of(QDateTime::currentSecsSinceEpoch()) : time.low;
        time.low = middle - 3600e3;
        time.high = middle + 3600e3;
        time.empty = false;
    }

    // When figure_of() gives values for the figures at add time, they join the ranges so their
    // reference lines stay on screen.
    const std::optional<double> sales_base = figure_of(sales_at_add);
    const std::optional<double> claimed_base = figure_of(claimed_at_add);
    Range sales, claimed;
    for (const SeriesPoint& p : series.sales)
        sales.add(p.value);
    for (const SeriesPoint& p : series.claimed)
        claimed.add(p.value);
    if (sales_base) sales.add(*sales_base);
    if (claimed_base) claimed.add(*claimed_base);
    sales.pad();
    claimed.pad();

    auto* x = new QDateTimeAxis;
    // Spans over three days are labelled with dates only; shorter spans also show the time.
    x->setFormat(time.high - time.low > 3 * 86400e3 ? QStringLiteral("MM-dd")
                                                    : QStringLiteral("MM-dd HH:mm"));
    x->setTickCount(6);
    x->setRange(QDateTime::fromMSecsSinceEpoch(static_cast<qint64>(time.low)),
                QDateTime::fromMSecsSinceEpoch(static_cast<qint64>(time.high)));
    chart->addAxis(x, Qt::AlignBottom);

    auto* sales_axis = new QValueAxis;
    sales_axis->setTitleText(QString::fromUtf8("销量"));
    sales_axis->setLabelFormat(QStringLiteral("%.0f"));
    sales_axis->setRange(sales.low, sales.high);
    sales_axis->setLinePenColor(kSalesColour);
    chart->addAxis(sales_axis, Qt::AlignLeft);

    auto* claimed_axis = new QValueAxis;
    claimed_axis->setTitleText(QString::fromUtf8("领取"));
    claimed_axis->setLabelFormat(QStringLiteral("%.0f"));
    claimed_axis->setRange(claimed.low, claimed.high);
    claimed_axis->setLinePenColor(kClaimedColour);
    // Only the left axis draws grid lines, so the two scales' grids do not overlap.
    claimed_axis->setGridLineVisible(false);
    chart->addAxis(claimed_axis, Qt::AlignRight);

    // With an axis each, both figures fill the plot's height even when their sizes differ a lot.
    attach(chart, figure_line(series.sales, kSalesSeries, kSalesColour), x, sales_axis);
    attach(chart, figure_line(series.claimed, kClaimedSeries, kClaimedColour), x, claimed_axis);
    if (sales_base) {
        attach(chart,
               reference_line(*sales_base, time.low, time.high, kSalesAtAddSeries, kSalesColour), x,
               sales_axis);
    }
    if (claimed_base) {
        attach(
            chart,
            reference_line(*claimed_base, time.low, time.high, kClaimedAtAddSeries, kClaimedColour),
            x, claimed_axis);
    }

    // Markers sit on the time axis (the bottom of the sales axis); a legend entry per kind
    // even when it has no marker, so the chart always says what a marker would mean.
    const QColor gone_colour = RowColourDelegate::to_qcolor(kColourRed);
    const QColor back_colour = RowColourDelegate::to_qcolor(kColourGreen);
    // Both kinds share shape and size, so only the colour tells a gone coupon from one that came
    // back.
    auto* gone = new QScatterSeries;
    gone->setName(QString::fromUtf8(kGoneSeries));
    auto* back = new QScatterSeries;
    back->setName(QString::fromUtf8(kBackSeries));
    for (auto [markers, colour] : {std::pair{gone, gone_colour}, std::pair{back, back_colour}}) {
        markers->setMarkerShape(QScatterSeries::MarkerShapeTriangle);
        markers->setMarkerSize(11);
        markers->setColor(colour);
        markers->setBorderColor(colour.darker(130));
    }
    // Past kMaxChangeLines changes only the triangles are drawn; the dotted lines, one per change
    // across the full height, are left out.
    const bool with_lines = series.changes.size() <= kMaxChangeLines;
    for (const CouponChange& c : series.changes) {
        const qreal at = ms_of(c.checked_at);
        (c.gone ? gone : back)->append(at, sales.low);
        if (!with_lines) continue;
        auto* line = new QLineSeries;
        line->setPen(QPen(c.gone ? gone_colour : back_colour, 1, Qt::DotLine));
        line->append(at, sales.low);
        // From the bottom to the top of the padded sales range, that is, across the whole plot's
        // height.
        line->append(at, sales.high);
        attach(chart, line, x, sales_axis);
        hide_from_legend(chart, line);
    }
    // Both marker series use the sales axis, whose low end is where the triangles were placed.
    attach(chart, gone, x, sales_axis);
    attach(chart, back, x, sales_axis);
    return chart;
}

}  // namespace korvane
