/*
 * Lets the operator set up and run one channel at a time through a driver of its own. Choices in
 * the combos go out as requests, and the combo used is disabled until the driver's signals report
 * an answer or a failure. The start button checks the edits, hands their values to the driver and
 * starts the channel, or stops it when it already runs. A status read refills the fields from the
 * driver. The number in channel_ ties this together: the channel combo sets it, and the checks,
 * the start and the display work on it.
 */
#include "bench/modules/pages/gix_nastroika_frame.h"

#include "bench/core/text_routines.h"
#include "bench/modules/gix.h"
#include "bench/modules/pages/module_page_support.h"
#include "platform/qt/dialog_service.h"

#include <QComboBox>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

namespace brenmo::zeb {

TGIXNastroikaPoverkaFrame::TGIXNastroikaPoverkaFrame(QWidget* parent)
    : QWidget(parent), cbChannel(new QComboBox(this)), cbMode(new QComboBox(this)), editFrequency(new QLineEdit(this)),
      editImpNum(new QLineEdit(this)), gaugeImpCnt(new QProgressBar(this)),
      btnStart(new QPushButton(QStringLiteral("Старт"), this)), cbDeviceLoad(new QComboBox(this)), gix_(new TGIX(this))
{
    setObjectName(QStringLiteral("GIXNastroikaPoverkaFrame"));
    cbChannel->setObjectName(QStringLiteral("cbChannel"));
    cbChannel->addItems({QStringLiteral("1"), QStringLiteral("2"), QStringLiteral("3"), QStringLiteral("4")});
    cbMode->setObjectName(QStringLiteral("cbMode"));
    cbMode->addItems({QStringLiteral("частотная"), QStringLiteral("импульсная")});
    cbDeviceLoad->setObjectName(QStringLiteral("cbDeviceLoad"));
    cbDeviceLoad->addItems({QStringLiteral("пассивная"), QStringLiteral("активная")});
    editFrequency->setObjectName(QStringLiteral("editFrequency"));
    editFrequency->setText(QStringLiteral("5"));
    editImpNum->setObjectName(QStringLiteral("editImpNum"));
    editImpNum->setText(QStringLiteral("10"));
    gaugeImpCnt->setObjectName(QStringLiteral("gaugeImpCnt"));
    // The range matches the preset of 10 pulses, so edit and gauge agree before the first status
    // arrives.
    gaugeImpCnt->setRange(0, 10);
    gaugeImpCnt->setValue(0);
    btnStart->setObjectName(QStringLiteral("btnStart"));

    auto* form = new QFormLayout;
    form->addRow(QStringLiteral("Канал"), cbChannel);
    form->addRow(QStringLiteral("Генерация"), cbMode);
    form->addRow(QStringLiteral("Режим"), cbDeviceLoad);
    form->addRow(QStringLiteral("Частота (Гц)"), editFrequency);
    lblImpNum_ = new QLabel(QStringLiteral("Количество импульсов"), this);
    form->addRow(lblImpNum_, editImpNum);
    form->addRow(QString(), gaugeImpCnt);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(form);
    layout->addWidget(btnStart, 0, Qt::AlignLeft);
    layout->addStretch();

    // The activated signal comes from the operator's choice and not from setCurrentIndex, so
    // GIXOnReadStatus can set the combos without sending new requests. Item 0 is channel 1.
    connect(cbChannel, &QComboBox::activated, this, [this](int item) {
        RunGuarded([&] {
            channel_ = item + 1;
            cbChannel->setEnabled(false);
            gix_->ReadStatus();
        });
    });
    // The item's index is itself the mode sent, so the order of the items matters: 1 must stay the
    // pulse mode that btnStartClick and showPulseControls test for.
    connect(cbMode, &QComboBox::activated, this, [this](int item) {
        RunGuarded([&] {
            cbMode->setEnabled(false);
            gix_->SetMode(std::uint8_t(item));
        });
    });
    connect(cbDeviceLoad, &QComboBox::activated, this, [this](int item) {
        RunGuarded([&] {
            cbDeviceLoad->setEnabled(false);
            gix_->SetDeviceLoad(std::uint8_t(item));
        });
    });
    connect(btnStart, &QPushButton::clicked, this, [this] { RunGuarded([&] { btnStartClick(); }); });
    connect(editFrequency, &QLineEdit::returnPressed, this, [this] { RunGuarded([&] { btnStartClick(); }); });
    connect(editImpNum, &QLineEdit::returnPressed, this, [this] { RunGuarded([&] { btnStartClick(); }); });

    connect(gix_, &TGIX::OnReadStatus, this, [this] { RunGuarded([&] { GIXOnReadStatus(); }); });
    connect(gix_, &TGIX::OnChangeDeviceLoad, this, [this] {
        cbDeviceLoad->setEnabled(true);
        cbDeviceLoad->setFocus();
    });
    // The pulse controls change only now, because they follow the driver's mode and not the item
    // just picked.
    connect(gix_, &TGIX::OnChangeMode, this, [this] {
        showPulseControls();
        cbMode->setEnabled(true);
        cbMode->setFocus();
    });
    connect(gix_, &TGIX::OnStart, this, [this] { GIXOnStart(); });
    connect(gix_, &TGIX::OnStop, this, [this](int c) { GIXOnStop(c); });
    connect(gix_, &TGIX::OnFailure, this, [this](int, const QString& text) { GIXOnFailure(text); });
    showPulseControls();
}

TGIXNastroikaPoverkaFrame::~TGIXNastroikaPoverkaFrame() = default;

// The set-up tab shows a wrong input in a plain box and sends nothing.
bool TGIXNastroikaPoverkaFrame::checkFrequency()
{
    bool valid = false;
    double value = 0;
    if (!editFrequency->text().trimmed().isEmpty()) {
        // Text that is not a number raises here; the empty handler leaves valid false, so it gets
        // the same message as a value out of range.
        try {
            value = StrToFloatAny(editFrequency->text());
            valid = value >= TGIX::kMinFrequency && value <= TGIX::kMaxFrequency;
        } catch (...) {
        }
    }
    if (!valid) {
        dialogs().showMessage(QStringLiteral("Введите частоту следования в диапазоне ") + QStringLiteral("от ") +
                              FloatToStrPlatform(TGIX::kMinFrequency) + QStringLiteral(" ") + QStringLiteral("до ") +
                              FloatToStrPlatform(TGIX::kMaxFrequency));
        editFrequency->setFocus();
        return false;
    }
    // The driver receives the frequency at once, even if checkImpNum then refuses the pulse count
    // and nothing starts.
    gix_->SetFrequency(channel_, value);
    return true;
}

bool TGIXNastroikaPoverkaFrame::checkImpNum()
{
    int value = 0;
    // The order of the conditions matters: value is compared only after the conversion succeeded.
    // Both 1 and kMaxImpNum are accepted.
    const bool valid = TryStrToInt(editImpNum->text().trimmed(), value) && value >= 1 && value <= TGIX::kMaxImpNum;
    if (!valid) {
        dialogs().showMessage(QStringLiteral("Введите количество импульсов в диапазоне ") + QStringLiteral("от ") +
                              QStringLiteral("1") + QStringLiteral(" ") + QStringLiteral("до ") +
                              QStringLiteral("1000000"));
        editImpNum->setFocus();
        return false;
    }
    gix_->SetImpNum(channel_, value);
    // The top is read back from the driver, so the gauge follows the count stored there.
    gaugeImpCnt->setRange(0, gix_->GetImpNum(channel_));
    return true;
}

void TGIXNastroikaPoverkaFrame::btnStartClick()
{
    // The driver's state decides between start and stop, not the button's caption, and a stop does
    // not look at the edits.
    if (gix_->GetStarted(channel_)) {
        gix_->SetStarted(channel_, false);
        return;
    }
    if (!checkFrequency())
        return;
    // In mode 1 with 5 Hz and 10 pulses the driver has been given both numbers, and the gauge
    // spans 0 to 10, before SetStarted is called. In other modes the hidden pulse edit cannot
    // block a start.
    if (gix_->Mode() == 1 && !checkImpNum())
        return;
    gix_->SetStarted(channel_, true);
    btnStart->setFocus();
}

void TGIXNastroikaPoverkaFrame::showPulseControls()
{
    const bool pulses = gix_->Mode() == 1;
    lblImpNum_->setVisible(pulses);
    editImpNum->setVisible(pulses);
    gaugeImpCnt->setVisible(pulses);
}

void TGIXNastroikaPoverkaFrame::GIXOnReadStatus()
{
    // Any mode or load other than 1 is shown as the first item.
    cbMode->setCurrentIndex(gix_->Mode() == 1 ? 1 : 0);
    cbDeviceLoad->setCurrentIndex(gix_->DeviceLoad() == 1 ? 1 : 0);
    editFrequency->setText(FloatToStrPlatform(gix_->GetFrequency(channel_)));
    editImpNum->setText(QString::number(gix_->GetImpNum(channel_)));
    if (gix_->GetStarted(channel_)) {
        // The top is left alone while the channel runs, and the reported count is subtracted from
        // it: a top of 10 and a count of 3 show 7. A count above the top shows 0.
        gaugeImpCnt->setValue(std::max(gaugeImpCnt->maximum() - gix_->GetImpCnt(channel_), 0));
        btnStart->setText(QStringLiteral("Стоп"));
    } else {
        // At least 1, because a top of 0 would make the bar a busy indicator.
        gaugeImpCnt->setMaximum(std::max(gix_->GetImpNum(channel_), 1));
        btnStart->setText(QStringLiteral("Старт"));
    }
    showPulseControls();
    const bool idle = gix_->GetImpCnt(channel_) == 0;
    cbChannel->setEnabled(idle);
    cbDeviceLoad->setEnabled(idle);
    cbMode->setEnabled(idle);
    cbChannel->setFocus();
}

// The button acts on channel_, so the channel combo is locked here; with another channel picked,
// the next click would no longer stop this one.
void TGIXNastroikaPoverkaFrame::GIXOnStart()
{
    btnStart->setText(QStringLiteral("Стоп"));
    cbChannel->setEnabled(false);
}

// The tab displays a single channel, so with channel_ at 2 a stop of channel 1 changes nothing
// here.
void TGIXNastroikaPoverkaFrame::GIXOnStop(int channel)
{
    if (channel != channel_)
        return;
    gaugeImpCnt->setValue(0);
    btnStart->setText(QStringLiteral("Старт"));
    cbChannel->setEnabled(true);
}

// The failure does not say which combo was waiting, so mode and load are both released. The
// channel combo stays locked if its channel is still running.
void TGIXNastroikaPoverkaFrame::GIXOnFailure(const QString& text)
{
    // A combo waiting for an answer that failed must not stay disabled.
    cbChannel->setEnabled(!gix_->GetStarted(channel_));
    cbMode->setEnabled(true);
    cbDeviceLoad->setEnabled(true);
    ReportModuleFailure(wfGIX, this, text);
}

} // namespace brenmo::zeb
