#pragma once
// Driving the real configuration dialogs as an operator would: widgets found by their
// control numbers, clicks and key strokes through QTest, modal dialogs answered when they
// appear, and file choices answered by the test.

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QRadioButton>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "config/config_dialog_controls.h"
#include "ui/config_dialog/file_chooser.h"

namespace velmira::test {

template <typename W = QWidget>
W* Find(QWidget* dialog, int id)
{
    W* widget = dialog->findChild<W*>(QString::number(id));
    EXPECT_NE(widget, nullptr) << "no control " << id;
    return widget;
}
template <typename W = QWidget>
W* Find(QWidget* dialog, ConfigControl id)
{
    return Find<W>(dialog, static_cast<int>(id));
}

// A click on the widget; check boxes and radio buttons are clicked on their mark (they
// take no clicks on the empty space of their cell).
inline void Click(QWidget* widget)
{
    QPoint at = widget->rect().center();
    if (qobject_cast<QCheckBox*>(widget) || qobject_cast<QRadioButton*>(widget))
        at = QPoint(6, widget->height() / 2);
    QTest::mouseClick(widget, Qt::LeftButton, {}, at);
}

// The operator picks item `index` from a drop-down list.
inline void Choose(QComboBox* list, int index)
{
    ASSERT_TRUE(list->isEnabled());
    list->setCurrentIndex(index);
    emit list->activated(index);
}

// Replaces a field's text by typing.
inline void TypeInto(QLineEdit* edit, const QString& text)
{
    edit->selectAll();
    QTest::keyClick(edit, Qt::Key_Delete);
    QTest::keyClicks(edit, text);
}

// Calls `act` on the next modal dialog of type D once the event loop shows it; a dialog
// that never comes fails the test and ends every modal loop, so nothing hangs.
template <typename D>
void WhenShown(std::function<void(D*)> act, int timeoutMs = 5000)
{
    auto* timer = new QTimer(qApp);
    auto waited = std::make_shared<int>(0);
    QObject::connect(timer, &QTimer::timeout, [timer, act, waited, timeoutMs] {
        if (auto* dialog = qobject_cast<D*>(QApplication::activeModalWidget())) {
            timer->stop();
            timer->deleteLater();
            act(dialog);
        } else if ((*waited += 10) > timeoutMs) {
            timer->stop();
            timer->deleteLater();
            ADD_FAILURE() << "the expected dialog did not appear";
            while (QWidget* modal = QApplication::activeModalWidget())
                modal->close();
        }
    });
    timer->start(10);
}

// File choices answered by the test; each call takes the next answer ("" = cancel).
class ScriptedFiles final : public ui::FileChooser {
public:
    QString SaveFileName(QWidget*, const QString& title, const QString& defaultName, const QString& filter) override
    {
        return Next("save", title, defaultName, filter);
    }
    QString OpenFileName(QWidget*, const QString& title, const QString& defaultName, const QString& filter) override
    {
        return Next("open", title, defaultName, filter);
    }
    QString FolderName(QWidget*) override { return Next("folder", {}, {}, {}); }

    std::vector<QString> answers;
    std::vector<std::string> asked;  // "save|title|default|filter"

private:
    QString Next(const char* kind, const QString& title, const QString& defaultName, const QString& filter)
    {
        asked.push_back(std::string(kind) + "|" + title.toStdString() + "|" + defaultName.toStdString() + "|" +
                        filter.toStdString());
        if (answers.empty())
            return {};
        QString answer = answers.front();
        answers.erase(answers.begin());
        return answer;
    }
};

} // namespace velmira::test
