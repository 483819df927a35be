/*
 * Lets the user pick a sensor, a W100 and a temperature point for one channel and shows the
 * temperature and resistance that the driver returns. A change is only reported through Changed;
 * ChoiceChanged then locks the combo and passes all three choices to the driver. ShowImitation
 * shows the answer and unlocks the combos, while ShowStatus sets them from values the driver
 * already holds.
 */
#include "bench/modules/pages/grx_channel_frame.h"

#include "bench/core/text_routines.h"
#include "bench/modules/grx.h"
#include "bench/modules/pages/grx_choices.h"
#include "platform/qt/dialog_service.h"

#include <QComboBox>
#include <QGridLayout>
#include <QLabel>

namespace brenmo::zeb {

namespace {

QLabel* digits(QWidget* parent, const QString& name)
{
    auto* label = new QLabel(QStringLiteral("000.00"), parent);
    label->setObjectName(name);
    label->setToolTip(QStringLiteral("Точное значение температуры"));
    QFont font = label->font();
    font.setPointSize(font.pointSize() + 6);
    font.setBold(true);
    label->setFont(font);
    label->setStyleSheet(QStringLiteral("color: green;"));
    return label;
}

} // namespace

TGRXChannelFrame::TGRXChannelFrame(int channel, QWidget* parent)
    : QGroupBox(QStringLiteral(" канал "), parent), cbSensor(new QComboBox(this)), cbW100(new QComboBox(this)),
      cbTemperaturePoint(new QComboBox(this)), lblTemperature(digits(this, QStringLiteral("lblTemperature"))),
      lblR(digits(this, QStringLiteral("lblR"))), channel_(channel)
{
    setObjectName(QStringLiteral("GRXChannelFrame%1").arg(QChar('A' + channel - 1)));
    cbSensor->setObjectName(QStringLiteral("cbSensor"));
    cbSensor->setToolTip(QStringLiteral("Датчик"));
    cbSensor->addItems(GRXSensorItems());
    cbSensor->setCurrentIndex(0);
    cbW100->setObjectName(QStringLiteral("cbW100"));
    cbW100->setToolTip(QStringLiteral("W100"));
    cbTemperaturePoint->setObjectName(QStringLiteral("cbTemperaturePoint"));
    cbTemperaturePoint->setToolTip(QStringLiteral("Температурная точка"));
    cbTemperaturePoint->addItems(GRXPointItems());
    cbTemperaturePoint->setCurrentIndex(0);
    fillW100();

    auto* layout = new QGridLayout(this);
    layout->addWidget(cbSensor, 0, 0);
    layout->addWidget(cbW100, 0, 1);
    layout->addWidget(cbTemperaturePoint, 0, 2);
    layout->addWidget(lblTemperature, 0, 3);
    layout->addWidget(lblR, 0, 4);
    layout->setColumnStretch(5, 1);
    setMinimumSize(104, 60);

    for (QComboBox* combo : {cbSensor, cbW100, cbTemperaturePoint})
        connect(combo, &QComboBox::activated, this, [this, combo] { emit Changed(combo); });
}

// The W100 list depends on the sensor, so it is rebuilt with the kept choice fitted to its length.
// With w100Choice_ at 2 and a list of two items, item 1 is shown, but w100Choice_ stays 2 and
// comes back with a longer list. The list must have at least one item.
void TGRXChannelFrame::fillW100()
{
    cbW100->clear();
    cbW100->addItems(GRXW100Items(cbSensor->currentIndex()));
    cbW100->setCurrentIndex(std::clamp(w100Choice_, 0, cbW100->count() - 1));
}

void TGRXChannelFrame::ChoiceChanged(QComboBox* combo)
{
    changed_ = combo;
    combo->setEnabled(false);
    // A new sensor needs its W100 list before the driver is called, because FInvokeImitate sends
    // the current index of that list. Only a choice by the user changes w100Choice_.
    if (combo == cbSensor)
        fillW100();
    else if (combo == cbW100)
        w100Choice_ = cbW100->currentIndex();
    FInvokeImitate();
}

void TGRXChannelFrame::FInvokeImitate()
{
    if (!grx_) {
        dialogs().showMessage(QStringLiteral("TGRXChannelFrame.FInvokeImitate GRX = nil"));
        ReleaseChoice();
        return;
    }
    try {
        // W100 goes out as the plain item index, while sensor and point are translated from item
        // to code. All three are set before Imitate, which starts the work for this channel.
        grx_->SetW100(channel_, cbW100->currentIndex());
        grx_->SetSensor(channel_, GRXSensorCodeOfItem(cbSensor->currentIndex()));
        grx_->SetTemperaturePoint(channel_, GRXPointCodeOfItem(cbTemperaturePoint->currentIndex()));
        // The old temperature is removed so that it cannot be taken for the answer to the new
        // choice.
        lblTemperature->clear();
        grx_->Imitate(channel_);
    } catch (...) {
        // Nothing went out: no answer will give the choice back.
        ReleaseChoice();
        throw;
    }
}

void TGRXChannelFrame::ShowImitation()
{
    lblTemperature->setText(FloatToStrFixed(grx_->GetTemperature(channel_), 3));
    lblR->setText(FloatToStrFixed(grx_->GetResistor(channel_), 2));
    // The combos are enabled before the focus is set, as a disabled widget cannot take it. The
    // focus returns to the combo changed last.
    ReleaseChoice();
    if (changed_)
        changed_->setFocus();
}

void TGRXChannelFrame::ShowStatus()
{
    // A code without an item gives a negative index, and the combo then keeps its present choice.
    const int sensorItem = GRXSensorItemOfCode(grx_->GetSensor(channel_));
    if (sensorItem >= 0)
        cbSensor->setCurrentIndex(sensorItem);
    const int pointItem = GRXPointItemOfCode(grx_->GetTemperaturePoint(channel_));
    if (pointItem >= 0)
        cbTemperaturePoint->setCurrentIndex(pointItem);
    lblTemperature->setText(FloatToStrFixed(grx_->GetTemperature(channel_), 2));
    lblR->setText(FloatToStrFixed(grx_->GetResistor(channel_), 2));
    // This has to follow the sensor, whose item decides the list. The W100 item shown comes from
    // the kept choice, not from the driver.
    fillW100();
}

void TGRXChannelFrame::ReleaseChoice()
{
    // Every choice, not only the last one changed: a second change before the first answer
    // must not leave the first choice disabled.
    for (QComboBox* combo : {cbSensor, cbW100, cbTemperaturePoint})
        combo->setEnabled(true);
}

} // namespace brenmo::zeb
