/*
 * Grabs three Ctrl combinations on the X root window and turns their presses into calls of
 * pressed_. Register fills grabs_ and installs the event filter, the filter looks presses up in
 * grabs_, and Unregister undoes both. Register begins with Unregister, so a repeated call builds a
 * fresh set. Without VELMIRA_UI_X11 registering does nothing and the filter passes events on.
 */
#include "ui/window/x11_hot_keys.h"

#include <QGuiApplication>

#include <array>

#if defined(VELMIRA_UI_X11)
#include <X11/Xlib.h>
#include <X11/keysym.h>
#include <xcb/xcb.h>
#endif

namespace velmira::ui {

#if defined(VELMIRA_UI_X11)

namespace {

// Caps Lock and Num Lock must not stop a hot key.
constexpr std::array<uint16_t, 4> kLockVariants{0, XCB_MOD_MASK_LOCK, XCB_MOD_MASK_2,
                                                 XCB_MOD_MASK_LOCK | XCB_MOD_MASK_2};
// The lock bits are left out on purpose: Ctrl+S with Caps Lock on still counts as Ctrl+S, while
// Ctrl+Shift+S does not.
constexpr uint16_t kModifiersThatCount = XCB_MOD_MASK_CONTROL | XCB_MOD_MASK_SHIFT | XCB_MOD_MASK_1 | XCB_MOD_MASK_4;

struct X11 {
    Display* display = nullptr;
    xcb_connection_t* connection = nullptr;
    xcb_window_t root = 0;
};

// All fields stay empty when there is no application object or Qt does not run on X11, so callers
// test `connection` first. The root is that of the first screen.
X11 Connection()
{
    X11 x;
    auto* app = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    if (!app)
        return x;
    x.display = app->display();
    x.connection = app->connection();
    if (x.display && x.connection)
        x.root = xcb_setup_roots_iterator(xcb_get_setup(x.connection)).data->root;
    return x;
}

} // namespace

void X11HotKeys::Register()
{
    Unregister();
    const X11 x = Connection();
    if (!x.connection)
        return;
    const std::array<std::pair<HotKey, KeySym>, 3> keys{
        {{HotKey::CtrlS, XK_s}, {HotKey::CtrlT, XK_t}, {HotKey::CtrlQ, XK_q}}};
    for (const auto& [key, sym] : keys) {
        const auto keycode = static_cast<uint8_t>(XKeysymToKeycode(x.display, sym));
        // No key of the current keyboard mapping gives this symbol.
        if (keycode == 0)
            continue;
        bool all = true;
        // X matches a grab's modifiers exactly, so each lock state needs its own grab: four for
        // one key, twelve for three.
        for (uint16_t locks : kLockVariants) {
            const xcb_void_cookie_t cookie =
                xcb_grab_key_checked(x.connection, 1, x.root, static_cast<uint16_t>(XCB_MOD_MASK_CONTROL | locks),
                                     keycode, XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC);
            // Waits for the server's answer, so a refused grab is known here and not later as a
            // stray error event.
            if (xcb_generic_error_t* error = xcb_request_check(x.connection, cookie)) {
                free(error);
                all = false;
            }
        }
        if (!all) {  // another program holds it: leave the key to the window's shortcut
            // Some of the four may have succeeded; ungrabbing one this client does not hold has no
            // effect.
            for (uint16_t locks : kLockVariants)
                xcb_ungrab_key(x.connection, keycode, x.root, static_cast<uint16_t>(XCB_MOD_MASK_CONTROL | locks));
            continue;
        }
        grabs_.push_back({key, keycode});
    }
    xcb_flush(x.connection);
    if (!grabs_.empty() && !filtering_) {
        qGuiApp->installNativeEventFilter(this);
        filtering_ = true;
    }
}

void X11HotKeys::Unregister()
{
    const X11 x = Connection();
    if (x.connection) {
        for (const Grab& grab : grabs_)
            for (uint16_t locks : kLockVariants)
                xcb_ungrab_key(x.connection, grab.keycode, x.root, static_cast<uint16_t>(XCB_MOD_MASK_CONTROL | locks));
        xcb_flush(x.connection);
    }
    grabs_.clear();
    // The application object may already be gone when the destructor gets here.
    if (filtering_ && qGuiApp)
        qGuiApp->removeNativeEventFilter(this);
    filtering_ = false;
}

bool X11HotKeys::nativeEventFilter(const QByteArray& eventType, void* message, qintptr*)
{
    // The type must be checked before the cast, as `message` points to something else on other
    // platforms.
    if (eventType != "xcb_generic_event_t")
        return false;
    const auto* event = static_cast<const xcb_generic_event_t*>(message);
    // The top bit only marks events sent by another client, so it is masked off.
    if ((event->response_type & 0x7F) != XCB_KEY_PRESS)
        return false;
    const auto* press = static_cast<const xcb_key_press_event_t*>(message);
    if ((press->state & kModifiersThatCount) != XCB_MOD_MASK_CONTROL)
        return false;
    for (const Grab& grab : grabs_)
        if (grab.keycode == press->detail) {
            // Returns right after the call, so grabs_ is not touched again even if the handler
            // registers anew. True keeps Qt from handling the same press as a window shortcut too.
            pressed_(grab.key);
            return true;
        }
    return false;
}

#else  // no X11: the window's own shortcuts only

void X11HotKeys::Register() {}
void X11HotKeys::Unregister() {}
bool X11HotKeys::nativeEventFilter(const QByteArray&, void*, qintptr*) { return false; }

#endif

// Frees the keys and removes the filter while the members are still alive.
X11HotKeys::~X11HotKeys() { Unregister(); }

} // namespace velmira::ui
