/*
 * Shows one output and remembers the last state it was told. The button and Enter in an edit only
 * emit StartClicked with the channel number; no module call is made from here. TakeInput checks
 * the edits and keeps the numbers for the getters, while the status, mode and running or stopped
 * reports come in through the other methods. The mode and started flag they leave behind decide
 * what the next TakeInput demands and how the button looks.
 */
#include "bench/modules/pages/gix_channel_frame.h"

#include "bench/core/last_err.h"
#include "bench/core/text_routines.h"
#include "bench/modules/gix.h"
#include "bench/modules/pages/module_page_support.h"

#include <QLineEdit>
#include <QProgressBar>
#include <QToolButton>
#include <QVBoxLayout>

namespace brenmo::zeb {

TGIXChannelFrame::TGIXChannelFrame(int channel, QWidget* parent)
    : QGroupBox(QStringLiteral(" канал "), parent), editFrequency(new QLineEdit(this)),
      editImpNum(new QLineEdit(this)), sbtnStart(new QToolButton(this)), gaugeImpCnt(new QProgressBar(this)),
      channel_(channel)
{
    setObjectName(QStringLiteral("GIXChannelFrame%1").arg(QChar('A' + channel - 1)));
    editFrequency->setObjectName(QStringLiteral("editFrequency"));
    editFrequency->setToolTip(QStringLiteral("Частота (Гц)"));
    editImpNum->setObjectName(QStringLiteral("editImpNum"));
    editImpNum->setToolTip(QStringLiteral("Количество импульсов"));
    sbtnStart->setObjectName(QStringLiteral("sbtnStart"));
    sbtnStart->setToolTip(QStringLiteral("Старт / Стоп"));
    sbtnStart->setCheckable(true);
    sbtnStart->setText(QStringLiteral("▶"));
    sbtnStart->setMinimumSize(40, 28);
    gaugeImpCnt->setObjectName(QStringLiteral("gaugeImpCnt"));
    gaugeImpCnt->setToolTip(QStringLiteral("Прогресс"));
    gaugeImpCnt->setRange(0, 1);
    gaugeImpCnt->setValue(0);
    gaugeImpCnt->setTextVisible(false);
    gaugeImpCnt->setMaximumHeight(12);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(editFrequency);
    layout->addWidget(editImpNum);
    layout->addWidget(sbtnStart, 0, Qt::AlignHCenter);
    layout->addWidget(gaugeImpCnt);
    layout->addStretch();
    setMinimumSize(104, 142);

    connect(sbtnStart, &QToolButton::clicked, this, [this] { emit StartClicked(channel_); });
    connect(editFrequency, &QLineEdit::returnPressed, this, [this] { emit StartClicked(channel_); });
    connect(editImpNum, &QLineEdit::returnPressed, this, [this] { emit StartClicked(channel_); });
    showPulseControls();
}

bool TGIXChannelFrame::TakeInput()
{
    // The button's down state follows the module, not the click.
    sbtnStart->setChecked(started_);
    // Cleared first, so that a refused input cannot leave the numbers of an earlier start in
    // Frequency() and ImpNum().
    frequency_ = 0;
    impNum_ = 0;
    if (editFrequency->text().trimmed().isEmpty()) {
        editFrequency->setFocus();
        return false;
    }
    const double frequency = StrToFloatAny(editFrequency->text());
    // The negated range test also refuses NaN, which fails both comparisons; the limits themselves
    // are accepted. Focus moves before Raise because nothing after the throw would run.
    if (!(frequency >= TGIX::kMinFrequency && frequency <= TGIX::kMaxFrequency)) {
        editFrequency->setFocus();
        LastErr.Raise(QStringLiteral("Введите частоту следования в диапазоне от ") +
                      FloatToStrPlatform(TGIX::kMinFrequency) + QStringLiteral(" до ") +
                      FloatToStrPlatform(TGIX::kMaxFrequency));
    }
    frequency_ = frequency;
    SetWaitingText(editFrequency, true);
    // Only mode 1 needs a pulse count. In other modes the hidden edit is not read and impNum_
    // stays 0.
    if (mode_ != 1)
        return true;
    if (editImpNum->text().trimmed().isEmpty()) {
        editImpNum->setFocus();
        return false;
    }
    const int impNum = StrToIntTrim(editImpNum->text());
    if (impNum < 1 || impNum > TGIX::kMaxImpNum) {
        editImpNum->setFocus();
        LastErr.Raise(QStringLiteral("Введите количество импульсов в диапазоне от 1 до 1000000"));
    }
    impNum_ = impNum;
    SetWaitingText(editImpNum, true);
    gaugeImpCnt->setRange(0, impNum);
    return true;
}

void TGIXChannelFrame::TakeStatus(double frequency, int impNum, int impCnt, int mode, bool started)
{
    frequency_ = frequency;
    impNum_ = impNum;
    impCnt_ = impCnt;
    mode_ = mode;
    started_ = started;
    // The edits are overwritten only while the output runs, so a status that arrives when it is
    // stopped does not wipe what the operator is typing.
    if (started) {
        editFrequency->setText(FloatToStrPlatform(frequency));
        editImpNum->setText(QString::number(impNum));
        // A range of 0 to 0 would turn the bar into a busy indicator, hence a top of at least 1.
        // The clamp keeps the value inside it: impNum 100 with impCnt 120 shows 100.
        gaugeImpCnt->setRange(0, std::max(impNum, 1));
        gaugeImpCnt->setValue(std::clamp(impCnt, 0, std::max(impNum, 1)));
    } else {
        gaugeImpCnt->setValue(0);
    }
    sbtnStart->setChecked(started);
    showPulseControls();
}

void TGIXChannelFrame::TakeMode(int mode)
{
    mode_ = mode;
    showPulseControls();
}

// Ends the waiting look that TakeInput gave the edits and takes the mode along, since the pulse
// controls depend on it.
void TGIXChannelFrame::ShowRunning(int mode)
{
    mode_ = mode;
    started_ = true;
    SetWaitingText(editFrequency, false);
    SetWaitingText(editImpNum, false);
    sbtnStart->setChecked(true);
    showPulseControls();
}

// Leaves the edits' text and the mode as they are, so the same values can be started again.
void TGIXChannelFrame::ShowStopped()
{
    started_ = false;
    SetWaitingText(editFrequency, false);
    SetWaitingText(editImpNum, false);
    gaugeImpCnt->setValue(0);
    sbtnStart->setChecked(false);
}

void TGIXChannelFrame::showPulseControls()
{
    editImpNum->setVisible(mode_ == 1);
    gaugeImpCnt->setVisible(mode_ == 1);
}

} // namespace brenmo::zeb
