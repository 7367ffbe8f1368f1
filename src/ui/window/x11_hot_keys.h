#pragma once
// The station's system-wide hot keys on X11: Ctrl+S, Ctrl+T and Ctrl+Q grabbed on the
// root window (with and without Caps Lock and Num Lock), their key presses taken from
// the application's native events and handed to the model. On another platform, or
// when another program holds a key, nothing is grabbed and the window's own shortcuts
// serve while it has the focus.

#include <QAbstractNativeEventFilter>

#include <cstdint>
#include <functional>
#include <vector>

#include "app/station_platform.h"

namespace velmira::ui {

class X11HotKeys final : public HotKeys, public QAbstractNativeEventFilter {
public:
    explicit X11HotKeys(std::function<void(HotKey)> pressed) : pressed_(std::move(pressed)) {}
    ~X11HotKeys() override;

    void Register() override;
    void Unregister() override;
    // The keys grabbed now (0..3).
    int Grabbed() const { return static_cast<int>(grabs_.size()); }

    bool nativeEventFilter(const QByteArray& eventType, void* message, qintptr* result) override;

private:
    struct Grab {
        HotKey key;
        uint8_t keycode;
    };
    std::function<void(HotKey)> pressed_;
    std::vector<Grab> grabs_;
    bool filtering_ = false;
};

} // namespace velmira::ui
