/*
 * Lets the operator pick a reference resistor by channel, sensor and temperature point and write
 * its measured resistance into the module. A changed choice starts an imitation, whose answer
 * fills the edit and enables the choices again. A write is checked against the resistor's nominal,
 * then shown in red until the driver confirms it. The driver's events also lower the wait flag on
 * which Refresh blocks, so each request there must be followed by its own wait.
 */
#include "bench/modules/pages/grx_nastroika_frame.h"

#include "bench/core/message_pump.h"
#include "bench/core/text_routines.h"
#include "bench/modules/grx.h"
#include "bench/modules/pages/grx_choices.h"
#include "bench/modules/pages/module_page_support.h"
#include "platform/qt/dialog_service.h"

#include <QComboBox>
#include <QFormLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include <cmath>

namespace brenmo::zeb {

namespace {
// How far a measured reference resistance may lie from its nominal value: the module's
// resistors are close to nominal, a typing slip is not.
constexpr double kResistorTolerance = 0.10;
} // namespace

TGRXNastroikaPoverkaFrame::TGRXNastroikaPoverkaFrame(QWidget* parent)
    : QWidget(parent), cbChannel(new QComboBox(this)), cbSensor(new QComboBox(this)),
      cbTemperaturePoint(new QComboBox(this)), editResistor(new QLineEdit(this)),
      btnWriteResistor(new QPushButton(QStringLiteral("Записать"), this)), grx_(new TGRX(this))
{
    setObjectName(QStringLiteral("GRXNastroikaPoverkaFrame"));
    cbChannel->setObjectName(QStringLiteral("cbChannel"));
    cbChannel->addItems({QStringLiteral("1"), QStringLiteral("2")});
    cbSensor->setObjectName(QStringLiteral("cbSensor"));
    cbSensor->addItems(GRXSensorItems());
    cbTemperaturePoint->setObjectName(QStringLiteral("cbTemperaturePoint"));
    cbTemperaturePoint->addItems(GRXPointItems());
    editResistor->setObjectName(QStringLiteral("editResistor"));
    btnWriteResistor->setObjectName(QStringLiteral("btnWriteResistor"));

    auto* form = new QFormLayout;
    form->addRow(QStringLiteral("Канал"), cbChannel);
    form->addRow(QStringLiteral("Датчик"), cbSensor);
    form->addRow(QStringLiteral("Температурная точка С"), cbTemperaturePoint);
    form->addRow(QStringLiteral("Сопротивление (Ом)"), editResistor);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(form);
    layout->addWidget(btnWriteResistor, 0, Qt::AlignLeft);
    layout->addStretch();

    // The activated signal comes from the operator's choice only, so showStatus can set the combos
    // from the module's answer without starting an imitation.
    for (QComboBox* combo : {cbChannel, cbSensor, cbTemperaturePoint})
        connect(combo, &QComboBox::activated, this, [this, combo] { RunGuarded([&] { choiceChanged(combo); }); });
    connect(btnWriteResistor, &QPushButton::clicked, this, [this] { RunGuarded([&] { btnWriteResistorClick(); }); });
    connect(editResistor, &QLineEdit::returnPressed, this, [this] { RunGuarded([&] { btnWriteResistorClick(); }); });

    connect(grx_, &TGRX::OnImitate, this, [this] {
        RunGuarded([&] {
            editResistor->setText(FloatToStrFixed(grx_->GetResistor(channel_), 3));
            releaseChoices();
            // Disabling the combo took the keyboard focus away from it, so the focus is given back
            // here. It is null until the operator has made a first change.
            if (changed_)
                changed_->setFocus();
        });
        // Lowered outside the guarded block, so a waiting caller is released even when showing the
        // answer fails.
        LowerWaitFlag(wfGRX, this);
    });
    connect(grx_, &TGRX::OnWriteResistor, this, [this] {
        SetWaitingText(editResistor, false);
        LowerWaitFlag(wfGRX, this);
    });
    connect(grx_, &TGRX::OnReadResistor, this, [this] {
        RunGuarded([&] { showResistor(); });
        LowerWaitFlag(wfGRX, this);
    });
    connect(grx_, &TGRX::OnReadStatus, this, [this] {
        RunGuarded([&] { showStatus(); });
        LowerWaitFlag(wfGRX, this);
    });
    // A failed request brings no imitation answer, so the choices must be enabled here too.
    connect(grx_, &TGRX::OnFailure, this, [this](int, const QString& text) {
        releaseChoices();
        ReportModuleFailure(wfGRX, this, text);
    });
}

TGRXNastroikaPoverkaFrame::~TGRXNastroikaPoverkaFrame() = default;

void TGRXNastroikaPoverkaFrame::choiceChanged(QComboBox* combo)
{
    // Remembered for the answer's handler, which returns the focus to this combo. The combo is
    // disabled before anything is sent, so the same choice cannot be changed again while its
    // request is under way.
    changed_ = combo;
    combo->setEnabled(false);
    try {
        // Channels count from 1 and items from 0: item 1, the text "2", is channel 2.
        channel_ = cbChannel->currentIndex() + 1;
        grx_->SetSensor(channel_, GRXSensorCodeOfItem(cbSensor->currentIndex()));
        grx_->SetTemperaturePoint(channel_, GRXPointCodeOfItem(cbTemperaturePoint->currentIndex()));
        // The old value belongs to the previous resistor. With the edit empty until the answer
        // comes, a press of the write button ends at the empty-text check instead of storing it
        // for the new one.
        editResistor->clear();
        grx_->Imitate(channel_);
    } catch (...) {
        combo->setEnabled(true); // nothing went out: no answer will enable it
        throw;
    }
}

void TGRXNastroikaPoverkaFrame::releaseChoices()
{
    for (QComboBox* combo : {cbChannel, cbSensor, cbTemperaturePoint})
        combo->setEnabled(true);
}

// Runs for the button and for Enter in the edit. Input that fails a check returns before the
// driver is touched, with the focus back in the edit.
void TGRXNastroikaPoverkaFrame::btnWriteResistorClick()
{
    if (editResistor->text().trimmed().isEmpty()) {
        editResistor->setFocus();
        return;
    }
    const double value = StrToFloatAny(editResistor->text());
    if (value < 0) {
        editResistor->clear();
        editResistor->setFocus();
        return;
    }
    // What is written becomes the module's reference for every later verification: a value
    // far from the resistor's nominal is a slip, never a measurement.
    const std::optional<double> nominal = GRXNominalResistance(GRXSensorCodeOfItem(cbSensor->currentIndex()),
                                                               GRXPointCodeOfItem(cbTemperaturePoint->currentIndex()));
    if (nominal) {
        // The limits lie ten percent to either side: a nominal of 100 would accept 90 to 110, and
        // 89.5 would be refused.
        const double low = *nominal * (1 - kResistorTolerance);
        const double high = *nominal * (1 + kResistorTolerance);
        // NaN compares false with both limits, so only the finite test stops it.
        if (!std::isfinite(value) || value < low || value > high) {
            dialogs().showMessage(QStringLiteral("Введите сопротивление в диапазоне от ") + FloatToStrFixed(low, 3) +
                                  QStringLiteral(" до ") + FloatToStrFixed(high, 3));
            // The refused text stays in the edit for the operator to correct.
            editResistor->setFocus();
            return;
        }
    }
    // The value belongs to the resistor the choices show, whatever the driver selected last.
    grx_->SetSensor(channel_, GRXSensorCodeOfItem(cbSensor->currentIndex()));
    grx_->SetTemperaturePoint(channel_, GRXPointCodeOfItem(cbTemperaturePoint->currentIndex()));
    // Turned red before the write starts, so that the confirming event, whenever it comes, is the
    // last to set the colour.
    SetWaitingText(editResistor, true);
    grx_->SetResistor(channel_, value);
    grx_->WriteResistor(channel_);
}

void TGRXNastroikaPoverkaFrame::Refresh()
{
    // Status first, then the stored resistance, each with its own wait because both answers lower
    // the same flag. An error that ends a wait is left to the caller's guard, as in the page's
    // Activate.
    grx_->ReadStatus();
    WaitForAnswer(wfGRX, this);
    grx_->ReadResistor(channel_);
    WaitForAnswer(wfGRX, this);
    showStatus();
}

void TGRXNastroikaPoverkaFrame::showResistor()
{
    // A stored value is shown with two decimals, while the answer to an imitation is shown with
    // three.
    editResistor->setText(FloatToStrFixed(grx_->GetResistor(channel_), 2));
}

void TGRXNastroikaPoverkaFrame::showStatus()
{
    showResistor();
    // A code the list does not offer leaves the combo as it was: code 4 selects item 2, "Pt1000",
    // but code 3 gives -1 and changes nothing.
    const int sensorItem = GRXSensorItemOfCode(grx_->GetSensor(channel_));
    if (sensorItem >= 0)
        cbSensor->setCurrentIndex(sensorItem);
    const int pointItem = GRXPointItemOfCode(grx_->GetTemperaturePoint(channel_));
    if (pointItem >= 0)
        cbTemperaturePoint->setCurrentIndex(pointItem);
}

} // namespace brenmo::zeb
