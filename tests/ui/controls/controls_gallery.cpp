// Draws each of the window's controls with typical content and saves the pictures as
// PNG files into the folder given on the command line (the references in
// docs/ui-controls/ come from here). Not a test: run it and look at the pictures.
//   velmira_ui_controls_gallery <folder>

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QPainter>
#include <QTemporaryDir>
#include <QTreeView>

#include <cstdio>

#include "ui/controls/browse_for_folder.h"
#include "ui/controls/clock_display.h"
#include "ui/controls/hover_button.h"
#include "ui/controls/list_ctrl_ex.h"
#include "ui/controls/summary_list_ctrl.h"

using namespace velmira;

namespace {

// Four rows of 22 pixels less 2, which is 86. The lists add the 2 back before dividing by four, so
// a viewport of the full 86 pixels gives (86 + 2) / 4 = 22 for each row.
constexpr int kListHeight = 4 * 22 - 2;

// Renders the widget into a pixmap and writes it in the format named by the file ending. The
// folder must exist by now, as saving does not create it; main does that before the first picture.
bool Save(QWidget& widget, const QString& folder, const char* name) {
    const QString path = QDir(folder).filePath(QString::fromLatin1(name));
    const bool ok = widget.grab().save(path);
    std::printf("%s %s\n", ok ? "wrote" : "could not write", qPrintable(path));
    return ok;
}

// A strip of seven 16 x 16 images on magenta: 0 empty, 4 a disk, 5 a green tick, 6 a red
// cross (1..3 are blank, as the window does not use them).
QImage SummaryStrip() {
    QImage strip(7 * 16, 16, QImage::Format_RGB32);
    strip.fill(qRgb(255, 0, 255));
    QPainter p(&strip);
    // Smoothed edges would blend with the magenta, and the mixed pixels would no longer equal the
    // colour that SummaryList names for the background of the strip.
    p.setRenderHint(QPainter::Antialiasing, false);
    // Left edge of an image within the strip: image 4 starts at 4 x 16 = 64, so the disk below
    // covers x from 66 to 77.
    const auto at = [](int image) { return image * 16; };
    p.fillRect(at(4) + 2, 3, 12, 10, QColor(60, 60, 70));
    p.fillRect(at(4) + 4, 5, 8, 4, QColor(200, 200, 210));
    p.fillRect(at(4) + 12, 6, 2, 4, QColor(230, 190, 40));
    p.setPen(QPen(QColor(0, 150, 0), 2));
    p.drawLine(at(5) + 3, 8, at(5) + 6, 12);
    p.drawLine(at(5) + 6, 12, at(5) + 13, 3);
    p.setPen(QPen(QColor(200, 0, 0), 2));
    p.drawLine(at(6) + 3, 3, at(6) + 13, 13);
    p.drawLine(at(6) + 13, 3, at(6) + 3, 13);
    return strip;
}

// Takes two pictures of one list. The second starts from the state left by the first, so a row
// keeps each colour, text and bar setting that is not set again; row 2 stays green with its PASS
// text in both.
bool StatusList(const QString& folder) {
    CListCtrlEx list;
    list.resize(330, kListHeight + 2 * list.frameWidth());
    list.InsertColumn(0, QString(), 330);
    for (int r = 0; r < 4; ++r)
        list.InsertItem(r, QString());
    // Comes after the resize, because the row height is worked out from the viewport.
    list.Init((list.viewport()->height() + 2) / 4);
    list.SetRowTextColor(0, QColor(100, 50, 200));
    list.SetItemText(0, 0, QStringLiteral("Wait Driver Ready....."));
    list.SetBarVisible(1, true);
    list.SetBarPercent(1, 37);
    list.SetItemText(1, 0, QStringLiteral("37 % - Sorting flash blocks"));
    list.SetRowBkColor(2, QColor(50, 250, 50));
    list.SetRowTextColor(2, QColor(0, 0, 0));
    list.SetItemText(2, 0, QStringLiteral("PASS 1984 MB (1:42) Bin 2"));
    list.SetRowBkColor(3, QColor(250, 10, 10));
    list.SetRowTextColor(3, QColor(255, 255, 255));
    list.SetItemText(3, 0, QStringLiteral("Too many bad blocks"));
    list.show();
    bool ok = Save(list, folder, "status-list.png");

    list.SetBarVisible(0, true);
    list.SetBarColor(0, QColor(0, 160, 0));
    list.SetBarPercent(0, 100);
    // An invalid QColor replaces the text colour given to this row for the first picture.
    list.SetRowTextColor(0, QColor());
    list.SetItemText(0, 0, QStringLiteral("100 % - Copy test"));
    list.SetBarVisible(3, true);
    list.SetBarPercent(3, 0);
    list.SetItemText(3, 0, QStringLiteral("0 % - Erasing"));
    list.selectRow(1);
    list.SetShowSelectionAlways(true);
    // Save stands on the left so that it runs even when an earlier picture failed; with ok first,
    // the && would skip it. Clocks and main use the same order.
    ok = Save(list, folder, "status-list-bars-selected.png") && ok;
    return ok;
}

bool SummaryList(const QString& folder) {
    CSummaryListCtrl list;
    list.resize(230, kListHeight + 2 * list.frameWidth());
    list.InsertColumn(0, QString(), Qt::AlignLeft, 52);
    list.InsertColumn(1, QString(), Qt::AlignLeft, 178);
    for (int r = 0; r < 4; ++r)
        list.InsertItem(r, QString());
    list.SetRowHeight((list.viewport()->height() + 2) / 4);
    list.SetImageList(SummaryStrip(), QColor(255, 0, 255));
    const struct {
        const char* letter;
        const char* name;
        int image;
        QColor text;
        QColor background;
    } lines[] = {
        {" E:", "Samsung 1Gb 2K-SLC", 4, QColor(), QColor()},
        {" F:", "Hynix  4Gb 4K-MLC", 5, QColor(0, 150, 0), QColor()},
        {" G:", "( No FLASH )", 6, QColor(200, 0, 0), QColor()},
        {"", "", 0, QColor(), QColor()},
    };
    // The image numbers index the strip drawn above: the disk, tick and cross for the first three
    // rows, and the empty image 0 for the last, which has no text either.
    for (int r = 0; r < 4; ++r) {
        list.SetItemText(r, 0, QString::fromLatin1(lines[r].letter));
        list.SetItemText(r, 1, QString::fromLatin1(lines[r].name));
        list.SetItemImage(r, 0, lines[r].image);
        list.SetCellTextColor(r, -1, lines[r].text, false);
    }
    list.SetCellBkColor(1, 1, QColor(220, 255, 220), false);
    list.show();
    return Save(list, folder, "summary-list.png");
}

bool Clocks(const QString& folder) {
    CClockDisplay clock;
    // A dot takes an eighth of the height, so 40 pixels give a pitch of 5, and the 27 units of
    // 12:34 take 135 of the 150 pixels.
    clock.resize(150, 40);
    clock.SetBkColor(QColor(50, 200, 150));
    clock.SetFgColor(QColor(10, 10, 10));
    clock.SetText(QStringLiteral("12:34"));
    bool ok = Save(clock, folder, "clock-time-of-day.png");
    clock.SetBkColor(QColor(0, 0, 150));
    clock.SetFgColor(QColor(255, 255, 255));
    // The leading blank measures 3 units but moves on by 6 dots, so the text starts at 19 and the
    // 5 is drawn at 49, which puts the digits right of centre.
    clock.SetText(QStringLiteral(" 5:07"));
    ok = Save(clock, folder, "clock-elapsed.png") && ok;
    clock.SetBkColor(QColor(200, 50, 50));
    // Only the background was changed, so the white foreground of the picture before still
    // applies.
    clock.SetText(QStringLiteral("15:07"));
    ok = Save(clock, folder, "clock-elapsed-long.png") && ok;
    // Every glyph, large.
    clock.resize(560, 64);
    clock.SetBkColor(QColor(50, 200, 150));
    clock.SetFgColor(QColor(10, 10, 10));
    // At 64 pixels high the pitch is 8. Ten digits of 6 units, a colon of 2 and 1 more make 63
    // units, or 504 pixels, which fit into the 560.
    clock.SetText(QStringLiteral("01234:56789"));
    return Save(clock, folder, "clock-glyphs.png") && ok;
}

// Paints a small raised button face, with light top and left edges and dark bottom and right ones,
// and loads it into a button twice as wide and twice as high.
bool Button(const QString& folder) {
    QImage picture(48, 24, QImage::Format_RGB32);
    picture.fill(qRgb(192, 192, 192));
    QPainter p(&picture);
    p.fillRect(0, 0, 48, 1, QColor(255, 255, 255));
    p.fillRect(0, 0, 1, 24, QColor(255, 255, 255));
    p.fillRect(0, 23, 48, 1, QColor(128, 128, 128));
    p.fillRect(47, 0, 1, 24, QColor(128, 128, 128));
    p.setPen(QColor(0, 0, 120));
    p.drawText(QRect(0, 0, 48, 24), Qt::AlignCenter, QStringLiteral("USB"));
    // Ends the painting before the image is handed over, so no active painter is left on it while
    // the button uses it.
    p.end();
    CHoverButton button;
    button.Width = 96;
    button.Height = 48;
    button.LoadPicture(picture, true);
    button.show();
    return Save(button, folder, "hover-button.png");
}

// Builds a small folder tree of its own, so the picture does not depend on the folders of the
// machine. Select needs the Manuals folder to exist, so the tree is made before the picker.
bool Picker(const QString& folder) {
    QTemporaryDir dir;
    for (const char* name : {"Sample files", "Sample files/Manuals", "ISO images", "Setup"})
        QDir(dir.path()).mkpath(QString::fromLatin1(name));
    FolderPicker picker(nullptr, dir.path());
    picker.show();
    // The folder tree is read in the background.
    QElapsedTimer wait;
    wait.start();
    // Events have to be processed during the wait, since results read in the background reach the
    // tree through the event loop; a plain sleep would leave it unfilled.
    while (wait.elapsed() < 1500)
        QApplication::processEvents(QEventLoop::AllEvents, 50);
    picker.Select(dir.path() + QStringLiteral("/Sample files/Manuals"));
    // Selecting a nested folder can start further reading and repainting, so the loop gets another
    // half second before the picture is taken.
    wait.restart();
    while (wait.elapsed() < 500)
        QApplication::processEvents(QEventLoop::AllEvents, 50);
    return Save(picker, folder, "folder-picker.png");
}

} // namespace

int main(int argc, char** argv) {
    // Qt picks its platform plugin when QApplication is constructed, so the default has to be set
    // before that. A value already in the environment is kept, which allows a run on a real
    // display.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    // Checked after QApplication has taken its own options out of argc and argv, so those do not
    // count as the folder.
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <folder>\n", argv[0]);
        return 2;
    }
    const QString folder = QString::fromLocal8Bit(argv[1]);
    QDir().mkpath(folder);
    bool ok = StatusList(folder);
    ok = SummaryList(folder) && ok;
    ok = Clocks(folder) && ok;
    ok = Button(folder) && ok;
    ok = Picker(folder) && ok;
    // Gives 1 if at least one picture could not be written, though all of them were tried; 2 is
    // kept for wrong usage.
    return ok ? 0 : 1;
}
