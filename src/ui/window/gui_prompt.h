#pragma once
// The station's operator prompts as message boxes over the main window.

#include <QPointer>
#include <QWidget>

#include <functional>

#include "config/operator_prompt.h"

class QMessageBox;

namespace velmira::ui {

class GuiPrompt final : public OperatorPrompt {
public:
    explicit GuiPrompt(QWidget* parent = nullptr) : parent_(parent) {}
    void SetParent(QWidget* parent) { parent_ = parent; }

    void ShowMessage(std::string_view text, Icon icon) override;
    bool AskYesNo(std::string_view question) override;

    // Tests answer the boxes themselves: called with every box once it is shown.
    std::function<void(QMessageBox&)> onShown;

private:
    QPointer<QWidget> parent_;
};

} // namespace velmira::ui
