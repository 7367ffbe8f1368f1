#pragma once
// The dot-matrix clock: a text of digits, ':' and blanks drawn as 5 x 7 dot glyphs in
// the foreground colour on the background colour, centred, painted off screen and then
// copied to the screen in one go.

#include <QColor>
#include <QImage>
#include <QString>
#include <QWidget>

namespace velmira {

class CClockDisplay : public QWidget {
    Q_OBJECT
public:
    explicit CClockDisplay(QWidget* parent = nullptr);

    // An invalid colour means the system's button face (background) or button text
    // (foreground). Each repaints without erasing.
    void SetBkColor(const QColor& colour);
    void SetFgColor(const QColor& colour);
    void SetText(const QString& text);
    // The current local time formatted with a strftime format (the window uses "%H:%M").
    void SetTimeText(const char* format);

    QString Text() const { return text_; }
    QColor BkColor() const { return bk_; }
    QColor FgColor() const { return fg_; }

    // What a paint of the whole client area shows.
    QImage Render() const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString text_ = QStringLiteral("0");
    QColor bk_{0, 0, 0};
    QColor fg_{0, 255, 0};
};

// The local time formatted with a strftime format; empty when it does not fit.
QString LocalTimeText(const char* format);

} // namespace velmira
