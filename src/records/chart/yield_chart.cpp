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

struct Bucket {
    std::map<int, int> bins;   // passed, by bin
    std::map<int, int> fails;  // failed, by result code
    int passed = 0;
    int failed = 0;
};

std::string BucketName(std::time_t t, bool byHour)
{
    std::tm local{};
    localtime_r(&t, &local);
    char text[32];
    std::strftime(text, sizeof text, byHour ? "%H:00" : "%Y-%m-%d", &local);
    return text;
}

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

bool Draw(const std::vector<JobRecord>& records, const std::filesystem::path& out, std::string* error, int width,
          int height)
{
    const auto [first, last] = std::minmax_element(records.begin(), records.end(),
                                                   [](const JobRecord& a, const JobRecord& b) { return a.start < b.start; });
    const bool byHour = BucketName(first->start, false) == BucketName(last->start, false);
    std::map<std::string, Bucket> buckets;
    std::set<int> bins, codes;
    for (const JobRecord& r : records) {
        Bucket& b = buckets[BucketName(r.start, byHour)];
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
    chart->setTitle(QString("Yield and bins, %1%2: %3 jobs, %4 passed (%5 %)")
                        .arg(QString::fromStdString(BucketName(first->start, false)))
                        .arg(byHour ? QString(" by hour") : QString(" to ") + QString::fromStdString(BucketName(last->start, false)))
                        .arg(records.size())
                        .arg(passed)
                        .arg(100.0 * passed / static_cast<double>(records.size()), 0, 'f', 1));
    auto* bars = new QStackedBarSeries();
    int colour = 0;
    for (const int bin : bins) {
        auto* set = new QBarSet(QString("Bin %1").arg(bin));
        set->setColor(BinColour(colour++));
        for (const auto& [name, b] : buckets)
            *set << (b.bins.contains(bin) ? b.bins.at(bin) : 0);
        bars->append(set);
    }
    colour = 0;
    for (const int code : codes) {
        auto* set = new QBarSet(QString("Failed, code %1").arg(code));
        set->setColor(FailColour(colour++));
        for (const auto& [name, b] : buckets)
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
    for (const auto& [name, b] : buckets) {
        categories << QString::fromStdString(name);
        const int total = b.passed + b.failed;
        yield->append(at++, total ? 100.0 * b.passed / total : 0.0);
        most = std::max(most, total);
    }
    chart->addSeries(yield);

    auto* axisX = new QBarCategoryAxis();
    axisX->append(categories);
    axisX->setTitleText(byHour ? "Hour of start" : "Day of start");
    chart->addAxis(axisX, Qt::AlignBottom);
    bars->attachAxis(axisX);
    yield->attachAxis(axisX);
    auto* axisDisks = new QValueAxis();
    axisDisks->setRange(0, most);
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
    QChart* drawn = chart.release();
    scene.addItem(drawn);  // the scene owns it now
    scene.setSceneRect(0, 0, width, height);
    QImage image(width, height, QImage::Format_ARGB32);
    image.fill(Qt::white);
    {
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
                    int width, int height)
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
    if (qobject_cast<QApplication*>(QCoreApplication::instance()))
        return Draw(records, out, error, width, height);
    if (QCoreApplication::instance()) {
        if (error)
            *error = "the chart needs a QApplication (a QCoreApplication runs)";
        return false;
    }
    // No application yet: an off-screen one for the drawing.
    if (!std::getenv("QT_QPA_PLATFORM"))
        setenv("QT_QPA_PLATFORM", "offscreen", 0);
    static int argc = 1;
    static char name[] = "velmira-chart";
    static char* argv[] = {name, nullptr};
    QApplication app(argc, argv);
    return Draw(records, out, error, width, height);
}

} // namespace velmira::records
