#pragma once
// A picture button: it paints only its picture, stretched over Width x Height, the same
// in every state. A hover button tells its owner when the mouse moves over it while no
// job runs, so the owner can show the hand cursor.

#include <QImage>
#include <QPalette>
#include <QPixmap>
#include <QPushButton>

#include <functional>

namespace velmira {

class CHoverButton : public QPushButton {
    Q_OBJECT
public:
    explicit CHoverButton(QWidget* parent = nullptr);

    // Set by the owner before the picture is loaded.
    int Width = 0;
    int Height = 0;

    // Loads the picture with the system's 3-D colours mapped into it, resizes the button
    // to Width x Height where it stands and raises it above its siblings. False when the
    // picture cannot be read.
    bool LoadPicture(const QString& bitmapFile, bool hover);
    bool LoadPicture(const QImage& picture, bool hover);

    // Whether a job runs; while one does, mouse moves send no hover notice.
    void SetJobsRunning(std::function<bool()> running) { jobsRunning_ = std::move(running); }

    bool Hover() const { return hover_; }
    const QPixmap& Picture() const { return picture_; }

signals:
    // Flag 0: the owner shows the hand cursor; non-zero: the arrow.
    void HoverNotice(int flag);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;

private:
    bool hover_ = false;
    QPixmap picture_;
    std::function<bool()> jobsRunning_;
};

// The picture's classic 3-D greys replaced by the palette's: dark grey (128, 128, 128) by
// the shadow, grey (192, 192, 192) by the button face, light grey (223, 223, 223) by the
// light edge.
QImage MapSystem3DColours(const QImage& picture, const QPalette& palette);

} // namespace velmira
