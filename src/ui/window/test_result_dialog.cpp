/*
 * Shows a text read-only and saves the original on request. The dialog keeps the text as given and
 * puts only a converted copy into the field, so what Save writes does not depend on what is
 * displayed. The file chooser and the clock are replaceable functions, which lets Save run without
 * a platform dialog.
 */
#include "ui/window/test_result_dialog.h"

#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFontDatabase>
#include <QHBoxLayout>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "platform/clock.h"
#include "results/report_file.h"
#include "ui/window/qt_text.h"

namespace velmira::ui {

namespace {

// Does not ask before an existing file is chosen; the name is not final yet at that point, as Save
// normalises it afterwards.
QString PlatformChooser(QWidget* parent, const QString& title, const QString& proposed, const QString& filter)
{
    return QFileDialog::getSaveFileName(parent, title, proposed, filter, nullptr,
                                        QFileDialog::DontConfirmOverwrite);
}

// The log's CR LF line ends shown as lines.
QString DisplayText(const std::string& text)
{
    QString shown = Qs(text);
    shown.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    return shown;
}

} // namespace

TestResultDialog::TestResultDialog(int slot, std::string text, QWidget* parent)
    : QDialog(parent), slot_(slot), text_(std::move(text)), folder_(QDir::currentPath()),
      chooser_(PlatformChooser), now_([] { return StationClock().Now(); })
{
    setWindowTitle(Qs(ReportDialogTitle(slot)));
    field_ = new QPlainTextEdit(this);
    field_->setReadOnly(true);
    field_->setLineWrapMode(QPlainTextEdit::NoWrap);
    field_->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    field_->setPlainText(DisplayText(text_));
    save_ = new QPushButton(tr("Save"), this);
    exit_ = new QPushButton(tr("Exit"), this);
    // Enter closes the dialog unless the Save button has the focus.
    exit_->setDefault(true);
    connect(save_, &QPushButton::clicked, this, &TestResultDialog::Save);
    connect(exit_, &QPushButton::clicked, this, &QDialog::accept);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(save_);
    buttons->addWidget(exit_);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(field_);
    layout->addLayout(buttons);
    resize(640, 520);
}

void TestResultDialog::Save()
{
    const QString proposed = QDir(folder_).filePath(Qs(ProposedReportName(now_(), slot_)));
    const QString chosen = chooser_(this, QStringLiteral("Save the report message to file ... "), proposed,
                                    QStringLiteral("*.txt (*.txt);;*.* (*)"));
    if (chosen.isEmpty())
        return;
    // encodeName gives the bytes the file system expects; decodeName below is its way back.
    const std::string path = NormaliseReportPath(QFile::encodeName(chosen).toStdString());
    // Only a successful write changes lastSaved_; a cancelled or failed Save leaves the earlier
    // path standing.
    if (SaveReport(path, text_))
        lastSaved_ = QFile::decodeName(QByteArray::fromStdString(path));
}

} // namespace velmira::ui
