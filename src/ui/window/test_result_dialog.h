#pragma once
// The Test Result dialog: a slot's log (or its slot information) in a read-only,
// scrollable text field, with Save and Exit. Save proposes "yymmddHHMMSS-<slot>.txt",
// upper-cases the chosen file name, adds ".TXT" when it holds none, writes the text
// byte for byte (CR LF as it stands) and keeps the dialog open; a file that cannot be
// written is skipped without a word.

#include <QDialog>

#include <ctime>
#include <functional>
#include <string>

class QPlainTextEdit;
class QPushButton;

namespace velmira::ui {

// Asks for the file to save to: (parent, title, proposed path, filter) -> the chosen
// path, empty when cancelled. The default is the platform's save-file dialog.
using SaveFileChooser =
    std::function<QString(QWidget* parent, const QString& title, const QString& proposed, const QString& filter)>;

class TestResultDialog : public QDialog {
    Q_OBJECT
public:
    TestResultDialog(int slot, std::string text, QWidget* parent = nullptr);

    // Where the proposed name is put (the working folder); tests give their own chooser and clock.
    void SetFolder(const QString& folder) { folder_ = folder; }
    void SetChooser(SaveFileChooser chooser) { chooser_ = std::move(chooser); }
    void SetNow(std::function<std::time_t()> now) { now_ = std::move(now); }

    QPushButton* SaveButton() const { return save_; }
    QPushButton* ExitButton() const { return exit_; }
    QPlainTextEdit* TextField() const { return field_; }
    // The path the last Save wrote, empty when none was written.
    const QString& LastSaved() const { return lastSaved_; }

    void Save();

private:
    int slot_;
    std::string text_;
    QString folder_;
    QString lastSaved_;
    SaveFileChooser chooser_;
    std::function<std::time_t()> now_;
    QPlainTextEdit* field_;
    QPushButton* save_;
    QPushButton* exit_;
};

} // namespace velmira::ui
