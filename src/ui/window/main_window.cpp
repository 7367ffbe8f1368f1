/*
 * Shows the station model's state and turns clicks, shortcuts and close requests into calls on the
 * model. State comes in on two paths: windowChanged redraws the buttons, title, information and
 * clock through RefreshWindow, while the timer and jobFinished bring changed slots from the board
 * through RefreshSlots. The constructor only builds and connects, so Start() has to follow to run
 * the model's start-up and the timer. A close during a launch or a job is refused and remembered,
 * and RefreshWindow asks for it again once the station is idle.
 */
#include "ui/window/main_window.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QGridLayout>
#include <QGuiApplication>
#include <QLabel>
#include <QPushButton>
#include <QShortcut>
#include <QTimer>
#include <QVBoxLayout>

#include "ui/controls/clock_display.h"
#include "ui/window/qt_text.h"
#include "ui/window/slot_pair_view.h"
#include "ui/window/station_images.h"
#include "ui/window/test_result_dialog.h"

namespace velmira::ui {

namespace {

// The label is whatever text the station's labels give, so the fixed object name is what
// identifies a button. The parent owns it.
QPushButton* MakeButton(const std::string& label, const char* name, QWidget* parent)
{
    auto* button = new QPushButton(Qs(label), parent);
    button->setObjectName(QString::fromLatin1(name));
    button->setMinimumHeight(44);
    button->setFocusPolicy(Qt::StrongFocus);
    return button;
}

} // namespace

// The model and its station are kept as references and have to outlive the window.
MainWindow::MainWindow(StationModel& model, const ButtonLabels& labels, QWidget* parent)
    : QWidget(parent), model_(model), station_(model.StationRuntime())
{
    setObjectName(QStringLiteral("mainWindow"));
    setWindowIcon(StationIcon());

    start_ = MakeButton(labels.start, "start", this);
    start_->setDefault(true);
    QFont big = start_->font();
    big.setPointSizeF(big.pointSizeF() * 1.5);
    big.setBold(true);
    start_->setFont(big);
    start_->setMinimumHeight(64);
    autoStart_ = new QCheckBox(QStringLiteral("Auto START"), this);
    autoStart_->setObjectName(QStringLiteral("autoStart"));
    stop_ = MakeButton(labels.stop, "stop", this);
    setup_ = MakeButton(labels.setup, "setup", this);
    portAlignment_ = MakeButton(labels.portAlignment, "portAlignment", this);
    eject_ = MakeButton(labels.eject, "eject", this);
    clean_ = MakeButton(labels.clean, "clean", this);
    quit_ = MakeButton(labels.quit, "quit", this);

    clock_ = new CClockDisplay(this);
    clock_->setObjectName(QStringLiteral("clock"));
    clock_->setFixedHeight(48);  // dots of 6 pixels: "00:00" takes 27 of them
    // 27 dots of 6 pixels are 162, and 16 more for the margins make 178.
    clock_->setMinimumWidth(27 * 6 + 16);

    counts_ = new QLabel(this);
    counts_->setObjectName(QStringLiteral("counts"));
    counts_->setWordWrap(true);
    version_ = new QLabel(this);
    version_->setObjectName(QStringLiteral("version"));
    auto* infoBox = new QWidget(this);
    auto* infoLayout = new QGridLayout(infoBox);
    infoLayout->setContentsMargins(4, 4, 4, 4);
    infoLayout->setVerticalSpacing(2);
    for (std::size_t i = 0; i < info_.size(); ++i) {
        info_[i] = new QLabel(infoBox);
        info_[i]->setObjectName(QStringLiteral("info%1").arg(i));
        infoLayout->addWidget(info_[i], static_cast<int>(i), 0);
    }
    pattern_ = new QLabel(infoBox);
    pattern_->setObjectName(QStringLiteral("pattern"));
    pattern_->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    // Row 1 is the method line, so the pattern stands at its right.
    infoLayout->addWidget(pattern_, 1, 1);
    infoBox->setStyleSheet(QStringLiteral("QLabel { font-weight: bold; }"));

    auto* slotColumn = new QVBoxLayout;
    slotColumn->setSpacing(8);
    for (int p = 0; p < 4; ++p) {
        pairs_[p] = new SlotPairView(p, this);
        pairs_[p]->setMinimumHeight(4 * 22 + 4);
        auto* caption = new QLabel(QStringLiteral("Slots %1 - %2").arg(4 * p + 1).arg(4 * p + 4), this);
        caption->setStyleSheet(QStringLiteral("color: #555;"));
        slotColumn->addWidget(caption);
        slotColumn->addWidget(pairs_[p], 1);
        connect(pairs_[p], &SlotPairView::summaryClicked, this, [this, p](int line) { OnSummaryClicked(4 * p + line); });
        connect(pairs_[p], &SlotPairView::statusDoubleClicked, this,
                [this, p](int line) { OnStatusDoubleClicked(4 * p + line); });
    }

    auto* side = new QVBoxLayout;
    side->addWidget(clock_);
    side->addWidget(infoBox);
    side->addSpacing(6);
    side->addWidget(start_);
    side->addWidget(autoStart_);
    auto* grid = new QGridLayout;
    grid->addWidget(stop_, 0, 0);
    grid->addWidget(setup_, 0, 1);
    grid->addWidget(portAlignment_, 1, 0);
    grid->addWidget(eject_, 1, 1);
    grid->addWidget(clean_, 2, 0);
    grid->addWidget(quit_, 2, 1);
    side->addLayout(grid);
    side->addStretch();
    side->addWidget(counts_);
    side->addWidget(version_);

    auto* top = new QHBoxLayout(this);
    top->addLayout(slotColumn, 1);
    top->addLayout(side);
    resize(1080, 600);

    connect(start_, &QPushButton::clicked, this, &MainWindow::OnStart);
    connect(stop_, &QPushButton::clicked, this, [this] { model_.PressStop(); });
    connect(setup_, &QPushButton::clicked, this, [this] { model_.PressSetup(); });
    connect(portAlignment_, &QPushButton::clicked, this, [this] { model_.AlignPorts(); });
    connect(eject_, &QPushButton::clicked, this, [this] { model_.PressEject(); });
    // PressClean waits inside the click while events go on, so launches_ keeps closeEvent from
    // accepting a close meanwhile. The count has to drop before RefreshWindow, which takes up a
    // postponed close only at 0.
    connect(clean_, &QPushButton::clicked, this, [this] {
        ++launches_;
        model_.PressClean();
        --launches_;
        RefreshSlots();
        RefreshWindow();
    });
    connect(quit_, &QPushButton::clicked, this, &QWidget::close);
    connect(autoStart_, &QCheckBox::toggled, this, [this](bool ticked) {
        model_.SetAutoStart(ticked);
        ApplyFocus();
    });
    connect(&model_, &StationModel::windowChanged, this, &MainWindow::RefreshWindow);
    connect(&model_, &StationModel::quitRequested, this, &QWidget::close);
    // With this as context, the slot runs in the window's thread even when the signal comes from
    // another. The lines are painted at once instead of at the next timer tick, and the callback
    // gets its own snapshot.
    connect(&station_, &Station::jobFinished, this, [this](int slot) {
        RefreshSlots();
        if (onJobFinished)
            onJobFinished(slot, station_.Board().Snapshot(slot));
    });

    // Inside the application; system-wide where the platform's hot keys are registered.
    const std::array<std::pair<const char*, HotKey>, 3> keys{
        {{"Ctrl+S", HotKey::CtrlS}, {"Ctrl+T", HotKey::CtrlT}, {"Ctrl+Q", HotKey::CtrlQ}}};
    for (const auto& [sequence, key] : keys) {
        auto* shortcut = new QShortcut(QKeySequence(QString::fromLatin1(sequence)), this);
        shortcut->setContext(Qt::ApplicationShortcut);
        // A structured binding cannot be captured by its plain name in C++17, hence the copy.
        connect(shortcut, &QShortcut::activated, this, [this, key = key] { model_.OnHotKey(key); });
    }

    refresh_ = new QTimer(this);
    refresh_->setInterval(kRefreshMs);
    connect(refresh_, &QTimer::timeout, this, &MainWindow::RefreshSlots);
    // No slot has been shown yet: the all-ones mark differs from a counter that is still 0, so the
    // first RefreshSlots paints untouched slots too.
    for (auto& version : shown_)
        version = ~uint64_t{0};
    RefreshWindow();
}

MainWindow::~MainWindow() = default;

void MainWindow::Start()
{
    // The start-up runs before the first tick; the two refreshes then show its outcome without
    // waiting for the timer.
    model_.InitMainWindow();
    refresh_->start();
    RefreshSlots();
    RefreshWindow();
}

void MainWindow::RefreshSlots()
{
    SlotBoard& board = station_.Board();
    for (int s = 0; s < kSlotCount; ++s) {
        if (board.Version(s) == shown_[s])
            continue;
        const SlotLines lines = board.Snapshot(s);
        pairs_[s / 4]->ShowLines(s % 4, lines);
        // Keeps the version that came with the snapshot, not the one compared above. If the
        // counter goes from 7 to 8 between the two reads, the lines shown are those of 8, and
        // storing 7 would only repaint them again. A change after the snapshot raises the counter
        // further and is caught next time.
        shown_[s] = lines.version;
        ++repaints_;
    }
}

void MainWindow::RefreshWindow()
{
    const WindowButtons& b = model_.Buttons();
    start_->setEnabled(b.start);
    stop_->setEnabled(b.stop);
    setup_->setEnabled(b.setup);
    portAlignment_->setEnabled(b.portAlignment);
    eject_->setEnabled(b.eject);
    clean_->setEnabled(b.clean);
    quit_->setEnabled(b.quit);
    if (autoStart_->isChecked() != model_.AutoStartTicked()) {
        // Without the blocker, setChecked() would emit toggled and send the model's own value back
        // to it, moving the focus as well.
        const QSignalBlocker block(autoStart_);
        autoStart_->setChecked(model_.AutoStartTicked());
    }
    setWindowTitle(Qs(model_.Title()));
    version_->setText(Qs(model_.VersionTextValue()));
    const InfoLines& info = model_.Info();
    // The order here is the order of the rows, 0 to 5; the pattern has its own label.
    const std::array<const std::string*, 6> lines{&info.flash,  &info.method,  &info.ecc,
                                                  &info.vendor, &info.product, &info.flashId};
    for (std::size_t i = 0; i < lines.size(); ++i) {
        QString text = Qs(*lines[i]);
        text.replace(QLatin1Char('\t'), QStringLiteral("    "));
        info_[i]->setText(text);
    }
    pattern_->setText(Qs(info.pattern));
    counts_->setText(countsText ? Qs(countsText()) : QString());
    ShowClock();
    // The close is posted, not called, because this can run inside a signal of the model.
    // closeEvent then checks the same two conditions again.
    if (quitPending_ && launches_ == 0 && !station_.Flags().Busy())
        QTimer::singleShot(0, this, &QWidget::close);
}

void MainWindow::ShowClock()
{
    const ClockFace& face = model_.Clock();
    // Most window changes leave the clock as it is, so an equal face is not drawn again. The first
    // call finds clockShown_ empty and draws in any case.
    if (clockShown_ && face == *clockShown_)
        return;
    clockShown_ = face;
    clock_->SetBkColor(Qc(face.background));
    clock_->SetFgColor(Qc(face.textColour));
    clock_->SetText(Qs(face.text));
}

QString MainWindow::InfoText() const
{
    QStringList lines;
    for (QLabel* label : info_)
        lines << label->text();
    return lines.join(QLatin1Char('\n'));
}

QString MainWindow::CountsText() const { return counts_->text(); }

// Called after a toggle of the check box and after a summary click, but not from RefreshWindow, so
// the regular updates do not pull the focus away from the operator. Focus::None leaves it where it
// is.
void MainWindow::ApplyFocus()
{
    switch (model_.Buttons().focus) {
    case Focus::Start:
        start_->setFocus();
        break;
    case Focus::Stop:
        stop_->setFocus();
        break;
    case Focus::AutoStart:
        autoStart_->setFocus();
        break;
    case Focus::None:
        break;
    }
}

void MainWindow::OnStart()
{
    // Asks the system for the keys held right now instead of those of the last event. Shift counts
    // only together with Ctrl: Shift alone leaves both flags false.
    const Qt::KeyboardModifiers held = QGuiApplication::queryKeyboardModifiers();
    StartKeys keys;
    keys.leftCtrl = held.testFlag(Qt::ControlModifier);
    keys.leftShift = keys.leftCtrl && held.testFlag(Qt::ShiftModifier);
    // Counted as for Clean: a close that arrives while PressStart waits is put off until the count
    // is back at 0.
    ++launches_;
    model_.PressStart(keys);
    --launches_;
    RefreshSlots();
    RefreshWindow();
}

void MainWindow::OnSummaryClicked(int slot)
{
    std::optional<std::string> text = model_.ShowSlotInfo(slot);
    // Comes before the dialog, which blocks until it is closed, so the window behind it already
    // shows what the click changed. Without a text there is no dialog, but the focus is still set.
    RefreshWindow();
    if (text)
        ShowDialog(slot, std::move(*text));
    ApplyFocus();
}

void MainWindow::OnStatusDoubleClicked(int slot)
{
    if (std::optional<std::string> text = model_.ShowSlotLog(slot))
        ShowDialog(slot, std::move(*text));
}

void MainWindow::ShowDialog(int slot, std::string text)
{
    TestResultDialog dialog(slot, std::move(text), this);
    // Fires once exec() runs its event loop, so onDialog gets an open dialog.
    if (onDialog)
        QTimer::singleShot(0, &dialog, [this, &dialog] { onDialog(dialog); });
    dialog.exec();
}

void MainWindow::closeEvent(QCloseEvent* event)
{
    // Jobs still running are stopped first; the window closes once they are done.
    if (launches_ > 0 || station_.Flags().Busy()) {
        // Set before PressStop, so that a windowChanged raised during that call already finds the
        // close pending.
        quitPending_ = true;
        model_.PressStop();
        event->ignore();
        return;
    }
    refresh_->stop();
    event->accept();
}

} // namespace velmira::ui
