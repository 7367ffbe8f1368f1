/*
 * Counts job records into one bucket per bar and renders the counts as a PNG, with the yield as a
 * line on a second axis. SaveYieldChart checks the input and sees that a QApplication exists, then
 * hands over to Draw, which relies on both. SaveStationChart fetches the records from the store
 * and takes the same path. In Draw, the sorted map of buckets fixes the order of the bars; the bar
 * sets, the yield line and the category axis all walk that map, so their positions match.
 */
#include "records/chart/yield_chart.h"

#include <QApplication>
#include <QGraphicsScene>
#include <QImage>
#include <QPainter>
#include <QtCharts/QBarCategoryAxis>
#include <QtCharts/QBarSet>
#include <QtCharts/QChart>
#include <QtCharts/QLineSeries>
#include <QtCharts/QStackedBarSeries>
#include <QtCharts/QValueAxis>

#include <algorithm>
#include <cstdlib>
#include <map>
#include <memory>
#include <set>

namespace velmira::records {

namespace {

// Each passed record adds one to `passed` and one to its bin, so the bins sum to `passed`; `fails`
// sums to `failed` in the same way.
struct Bucket {
    std::map<int, int> bins;   // passed, by bin
    std::map<int, int> fails;  // failed, by result code
    int passed = 0;
    int failed = 0;
};

// The bars' width by the records' span: ten minutes up to six hours, hours up to two
// days, days beyond.
struct Buckets {
    long seconds;
    const char* label;   // strftime format of a bar
    const char* axis;
};

Buckets BucketsFor(std::time_t span)
{
    // Strictly greater: a span of exactly two days still gets hour bars, at most 49 of them.
    if (span > 2 * 86400)
        return {86400, "%Y-%m-%d", "Day of start"};
    if (span > 6 * 3600)
        return {3600, "%m-%d %H:00", "Hour of start"};
    return {600, "%H:%M", "Start (ten minutes)"};
}

std::string TimeText(std::time_t t, const char* format)
{
    std::tm local{};
    localtime_r(&t, &local);
    char text[32];
    std::strftime(text, sizeof text, format, &local);
    return text;
}

// The start of the bar holding t (whole local days for day bars).
std::time_t BucketStart(std::time_t t, const Buckets& b)
{
    // Rounds down on the epoch count: 7500 with 600-second bars gives 7500 - 300 = 7200.
    if (b.seconds < 86400)
        return t - (t % b.seconds);
    // The remainder would cut days at midnight UTC, and a local day with a clock change is not
    // 86400 seconds long.
    std::tm local{};
    localtime_r(&t, &local);
    local.tm_hour = local.tm_min = local.tm_sec = 0;
    // Lets mktime work out daylight saving time for midnight; the flag from localtime_r belongs to
    // t's own hour and can differ on the day of a change.
    local.tm_isdst = -1;
    return std::mktime(&local);
}

// The index is the bin's position among the bins drawn, not its number, so a bin can change colour
// from chart to chart. Index 6 starts the palette again.
QColor BinColour(int index)
{
    static const QColor colours[] = {QColor(46, 125, 50), QColor(30, 136, 229), QColor(0, 150, 136),
                                     QColor(124, 179, 66), QColor(94, 53, 177), QColor(0, 172, 193)};
    return colours[index % (sizeof colours / sizeof colours[0])];
}

QColor FailColour(int index)
{
    static const QColor colours[] = {QColor(229, 57, 53), QColor(251, 140, 0), QColor(142, 36, 170),
                                     QColor(121, 85, 72), QColor(255, 193, 7), QColor(216, 27, 96)};
    return colours[index % (sizeof colours / sizeof colours[0])];
}

// Needs at least one record: with none, `first` and `last` would be the end iterator, which the
// span below dereferences.
bool Draw(const std::vector<JobRecord>& records, ChartBars by, const std::filesystem::path& out, std::string* error,
          int width, int height)
{
    const auto [first, last] = std::minmax_element(records.begin(), records.end(),
                                                   [](const JobRecord& a, const JobRecord& b) { return a.start < b.start; });
    const Buckets size = BucketsFor(last->start - first->start);
    // Bars in order of their key: start time, slot, or name.
    const auto keyOf = [&](const JobRecord& r) -> std::pair<int64_t, std::string> {
        // The number sorts before the text, so slot 2 comes before slot 10. Stations and flashes
        // share the number 0 and sort by name.
        switch (by) {
        case ChartBars::Slot: return {r.slot, "Slot " + std::to_string(r.slot)};
        case ChartBars::Station: return {0, r.station};
        case ChartBars::Flash: return {0, r.flashName.empty() ? r.flashId : r.flashName};
        case ChartBars::Time: break;
        }
        const std::time_t start = BucketStart(r.start, size);
        return {start, TimeText(start, size.label)};
    };
    // A bucket exists once a record falls into it, so a stretch of time without jobs leaves no
    // gap: bars for 08:00 and 11:00 can stand side by side.
    std::map<std::pair<int64_t, std::string>, Bucket> buckets;
    std::set<int> bins, codes;
    for (const JobRecord& r : records) {
        Bucket& b = buckets[keyOf(r)];
        if (r.passed) {
            ++b.passed;
            ++b.bins[r.bin];
            bins.insert(r.bin);
        } else {
            ++b.failed;
            ++b.fails[r.resultCode];
            codes.insert(r.resultCode);
        }
    }

    auto chart = std::make_unique<QChart>();
    chart->setAnimationOptions(QChart::NoAnimation);
    const int passed = static_cast<int>(std::count_if(records.begin(), records.end(), [](const JobRecord& r) { return r.passed; }));
    chart->setTitle(QString("Yield and bins, %1 to %2: %3 jobs, %4 passed (%5 %)")
                        .arg(QString::fromStdString(TimeText(first->start, "%Y-%m-%d %H:%M")))
                        .arg(QString::fromStdString(TimeText(last->start, "%Y-%m-%d %H:%M")))
                        .arg(records.size())
                        .arg(passed)
                        .arg(100.0 * passed / static_cast<double>(records.size()), 0, 'f', 1));
    auto* bars = new QStackedBarSeries();
    int colour = 0;
    for (const int bin : bins) {
        auto* set = new QBarSet(QString("Bin %1").arg(bin));
        set->setColor(BinColour(colour++));
        // One value per bucket, zeros included: the nth value belongs to the nth category, and a
        // skipped bucket would shift those after it.
        for (const auto& [key, b] : buckets)
            *set << (b.bins.contains(bin) ? b.bins.at(bin) : 0);
        bars->append(set);
    }
    colour = 0;
    for (const int code : codes) {
        auto* set = new QBarSet(QString("Failed, code %1").arg(code));
        set->setColor(FailColour(colour++));
        for (const auto& [key, b] : buckets)
            *set << (b.fails.contains(code) ? b.fails.at(code) : 0);
        bars->append(set);
    }
    chart->addSeries(bars);

    auto* yield = new QLineSeries();
    yield->setName("Yield %");
    yield->setPen(QPen(QColor(33, 33, 33), 3));
    yield->setPointsVisible(true);
    int at = 0;
    int most = 1;
    QStringList categories;
    for (const auto& [key, b] : buckets) {
        categories << QString::fromStdString(key.second);
        const int total = b.passed + b.failed;
        // The category axis centres category n at x = n, so the bucket's index puts the point over
        // its bar. 3 passed of 4 gives 75.
        yield->append(at++, total ? 100.0 * b.passed / total : 0.0);
        most = std::max(most, total);
    }
    chart->addSeries(yield);

    auto* axisX = new QBarCategoryAxis();
    axisX->append(categories);
    // In the order of the ChartBars enumerators, whose value is the index.
    const char* titles[] = {size.axis, "Slot", "Station", "Flash"};
    axisX->setTitleText(titles[static_cast<int>(by)]);
    chart->addAxis(axisX, Qt::AlignBottom);
    // A series and an axis both have to be in the chart before they are attached to each other.
    bars->attachAxis(axisX);
    yield->attachAxis(axisX);
    auto* axisDisks = new QValueAxis();
    axisDisks->setRange(0, most);
    // Widens the range to round tick steps, so it has to follow setRange.
    axisDisks->applyNiceNumbers();
    axisDisks->setLabelFormat("%d");
    axisDisks->setTitleText("Disks");
    chart->addAxis(axisDisks, Qt::AlignLeft);
    bars->attachAxis(axisDisks);
    auto* axisYield = new QValueAxis();
    axisYield->setRange(0, 100);
    axisYield->setLabelFormat("%d %");
    axisYield->setTitleText("Yield");
    chart->addAxis(axisYield, Qt::AlignRight);
    yield->attachAxis(axisYield);
    chart->legend()->setAlignment(Qt::AlignBottom);

    QGraphicsScene scene;
    chart->resize(width, height);
    // Released because the scene deletes its items; the unique_ptr would delete the chart a second
    // time.
    QChart* drawn = chart.release();
    scene.addItem(drawn);  // the scene owns it now
    scene.setSceneRect(0, 0, width, height);
    QImage image(width, height, QImage::Format_ARGB32);
    image.fill(Qt::white);
    {
        // The inner scope ends the painter before the image is saved.
        QPainter painter(&image);
        painter.setRenderHint(QPainter::Antialiasing);
        scene.render(&painter, QRectF(0, 0, width, height), QRectF(0, 0, width, height));
    }
    if (!image.save(QString::fromStdString(out.string()), "PNG")) {
        if (error)
            *error = "cannot write the chart to " + out.string();
        return false;
    }
    return true;
}

} // namespace

bool SaveYieldChart(const std::vector<JobRecord>& records, const std::filesystem::path& out, std::string* error,
                    ChartBars by, int width, int height)
{
    if (records.empty()) {
        if (error)
            *error = "no records to draw";
        return false;
    }
    if (out.extension() != ".png" && out.extension() != ".PNG") {
        if (error)
            *error = "the chart is saved as PNG: give a file name ending in .png";
        return false;
    }
    // The cast fails for a plain QCoreApplication. That case is refused below, since a process can
    // have just one application object.
    if (qobject_cast<QApplication*>(QCoreApplication::instance()))
        return Draw(records, by, out, error, width, height);
    if (QCoreApplication::instance()) {
        if (error)
            *error = "the chart needs a QApplication (a QCoreApplication runs)";
        return false;
    }
    // No application yet: an off-screen one for the drawing.
    if (!std::getenv("QT_QPA_PLATFORM"))
        setenv("QT_QPA_PLATFORM", "offscreen", 0);
    // QApplication keeps references to these, so they have to outlive it.
    static int argc = 1;
    static char name[] = "velmira-chart";
    static char* argv[] = {name, nullptr};
    QApplication app(argc, argv);
    return Draw(records, by, out, error, width, height);
}

bool SaveStationChart(const RecordsConfig& config, const RecordFilter& filter, const std::filesystem::path& out,
                      std::string* error, ChartBars by)
{
    const std::unique_ptr<RecordStore> store = MakeStoreOpener(config)(error);
    if (!store)
        return false;
    const std::optional<std::vector<JobRecord>> records = store->Query(filter, error);
    // A query that matches nothing still gives a vector, which SaveYieldChart refuses with "no
    // records to draw".
    return records && SaveYieldChart(*records, out, error, by);
}

} // namespace velmira::records
