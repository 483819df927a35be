/*
 * Shows the supply-current measurement as one clickable panel and one edit per state, beside a
 * read-only text area. The widget only forwards clicks, Enter and the auto-advance box to the step
 * object, which holds the progress. The step object reports back through onChanged, and Show then
 * redraws the whole panel from it.
 */
#include "bench/frames/wizard/supply_current_panel.h"

#include "bench/core/last_err.h"
#include "platform/qt/dialog_service.h"

#include <QCheckBox>
#include <QCoreApplication>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QVBoxLayout>

namespace brenmo::zeb {

namespace {

QString FromUtf8(std::string_view text)
{
    // A string_view need not end in a zero byte, so the length is passed along.
    return QString::fromUtf8(text.data(), qsizetype(text.size()));
}

} // namespace

TSupplyCurrentPanel::TSupplyCurrentPanel(ISupplyCurrentActions& actions, QWidget* parent)
    : QWidget(parent), steps_(actions)
{
    auto* layout = new QHBoxLayout(this);
    memCur = new QPlainTextEdit(this);
    memCur->setObjectName(QStringLiteral("memCur"));
    memCur->setReadOnly(true);
    layout->addWidget(memCur, 1);

    auto* right = new QVBoxLayout;
    auto* grid = new QGridLayout;
    for (int i = 0; i < kSupplyCurrentStates; ++i) {
        const auto& info = SupplyCurrentStateInfo(TSupplyCurrentState(i));
        auto* frame = new QFrame(this);
        frame->setObjectName(FromUtf8(info.panel));
        frame->setFrameShape(QFrame::Panel);
        frame->setLineWidth(2);
        frame->setMinimumSize(110, 30);
        frame->setCursor(Qt::PointingHandCursor);
        // A click on the caption still counts: a plain QLabel leaves mouse events unhandled, and
        // Qt passes them on to the frame.
        auto* caption = new QLabel(FromUtf8(info.caption), frame);
        caption->setAlignment(Qt::AlignCenter);
        (new QVBoxLayout(frame))->addWidget(caption);
        // QFrame has no clicked signal, so the panel watches the frame's mouse events itself.
        frame->installEventFilter(this);
        panels_[std::size_t(i)] = frame;

        auto* edit = new QLineEdit(QStringLiteral("9"), this);
        edit->setObjectName(FromUtf8(info.edit));
        edit->setMaximumWidth(80);
        edit->installEventFilter(this);
        edits_[std::size_t(i)] = edit;

        grid->addWidget(frame, i, 0);
        grid->addWidget(edit, i, 1);
    }
    right->addLayout(grid);
    cbNext = new QCheckBox(QStringLiteral("Авто переход"), this);
    cbNext->setObjectName(QStringLiteral("cbNext"));
    cbNext->setChecked(true);
    right->addWidget(cbNext);
    right->addStretch(1);
    layout->addLayout(right);

    connect(cbNext, &QCheckBox::toggled, this, [this](bool on) { steps_.SetAutoNext(on); });
    // The box was checked before the signal was connected, and toggled fires only on a change, so
    // the starting value is handed over here.
    steps_.SetAutoNext(cbNext->isChecked());
    steps_.onChanged = [this] { Show(); };
    Show();
}

void TSupplyCurrentPanel::Begin()
{
    // Old readings go first, so the redraws that the restarted steps cause show empty edits.
    for (QLineEdit* edit : edits_)
        edit->clear();
    steps_.Begin();
}

void TSupplyCurrentPanel::Show()
{
    // Enabling comes before the focus change below, because Qt ignores setFocus on a disabled
    // widget.
    for (int i = 0; i < kSupplyCurrentStates; ++i) {
        const auto state = TSupplyCurrentState(i);
        panels_[std::size_t(i)]->setFrameShadow(steps_.Lowered(state) ? QFrame::Sunken : QFrame::Raised);
        panels_[std::size_t(i)]->setEnabled(steps_.PanelEnabled(state));
        edits_[std::size_t(i)]->setEnabled(steps_.EditEnabled(state));
    }
    QStringList lines;
    for (const auto& line : steps_.Lines())
        lines << QString::fromStdString(line);
    memCur->setPlainText(lines.join(QLatin1Char('\n')));
    if (steps_.Focus() == TSupplyCurrentSteps::TFocus::StateEdit)
        Edit(steps_.FocusedState())->setFocus();
    else if (steps_.Focus() == TSupplyCurrentSteps::TFocus::NextButton && focusNext)
        focusNext();
}

void TSupplyCurrentPanel::ClickPanel(TSupplyCurrentState state)
{
    // Clicks arrive from Qt's event delivery, which exceptions must not pass through, so a failure
    // ends here as a message box.
    try {
        steps_.Click(state);
    } catch (...) {
        const QString text = QString::fromStdString(CurrentExceptionText().value_or(std::string()));
        // An exception with an empty text ends the click without a box.
        if (!text.isEmpty())
            dialogs().messageBox(this, text, QCoreApplication::applicationName(), DialogService::Icon::Error,
                                 DialogService::Ok);
    }
}

bool TSupplyCurrentPanel::eventFilter(QObject* watched, QEvent* e)
{
    for (int i = 0; i < kSupplyCurrentStates; ++i) {
        const auto state = TSupplyCurrentState(i);
        // The panel acts on release of the left button; other buttons fall through to the base
        // class.
        if (watched == panels_[std::size_t(i)] && e->type() == QEvent::MouseButtonRelease
            && static_cast<QMouseEvent*>(e)->button() == Qt::LeftButton) {
            ClickPanel(state);
            return true;
        }
        if (watched == edits_[std::size_t(i)] && e->type() == QEvent::KeyPress) {
            const int key = static_cast<QKeyEvent*>(e)->key();
            // Key_Return is the main key and Key_Enter the one on the keypad; both submit the
            // reading.
            if (key == Qt::Key_Return || key == Qt::Key_Enter) {
                steps_.Enter(state, Edit(state)->text().toStdString());
                // Returning true consumes the key, so the edit does not handle it as well.
                return true;
            }
        }
    }
    return QWidget::eventFilter(watched, e);
}

} // namespace brenmo::zeb
