/*
 * Shows the operator's messages and yes/no questions as modal boxes, each blocking its caller
 * until the box is answered.
 */
#include "ui/window/gui_prompt.h"

#include <QApplication>
#include <QMessageBox>
#include <QTimer>

namespace velmira::ui {

namespace {

QMessageBox::Icon BoxIcon(OperatorPrompt::Icon icon)
{
    switch (icon) {
    case OperatorPrompt::Icon::Information:
        return QMessageBox::Information;
    case OperatorPrompt::Icon::Warning:
        return QMessageBox::Warning;
    case OperatorPrompt::Icon::Error:
    case OperatorPrompt::Icon::Stop:
        return QMessageBox::Critical;
    }
    return QMessageBox::NoIcon;
}

QString Title() { return QApplication::applicationDisplayName(); }

// The zero timer can fire only in the event loop that exec() runs, so onShown gets a box that is
// already open and can press its buttons. With the box as context, the timer cannot outlive it.
int RunBox(QMessageBox& box, const std::function<void(QMessageBox&)>& onShown)
{
    if (onShown)
        QTimer::singleShot(0, &box, [&box, &onShown] { onShown(box); });
    return box.exec();
}

} // namespace

void GuiPrompt::ShowMessage(std::string_view text, Icon icon)
{
    QMessageBox box(BoxIcon(icon), Title(), QString::fromLocal8Bit(text.data(), static_cast<qsizetype>(text.size())),
                    QMessageBox::Ok, parent_);
    RunBox(box, onShown);
}

bool GuiPrompt::AskYesNo(std::string_view question)
{
    QMessageBox box(QMessageBox::Question, Title(),
                    QString::fromLocal8Bit(question.data(), static_cast<qsizetype>(question.size())),
                    QMessageBox::Yes | QMessageBox::No, parent_);
    // Enter answers No, and so does Escape, since No is the box's only button with a rejecting
    // role.
    box.setDefaultButton(QMessageBox::No);
    return RunBox(box, onShown) == QMessageBox::Yes;
}

} // namespace velmira::ui
