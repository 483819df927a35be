#include "bench/shell/search_device_dlg.h"

#include "bench/comm/address_list.h"
#include "bench/core/bench_ini.h"
#include "bench/core/last_err.h"
#include "bench/shell/dialog_buttons.h"
#include "platform/qt/dialog_service.h"

#include <QApplication>
#include <QEvent>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QVBoxLayout>

namespace brenmo::zeb {

namespace {

const QString kSearchKey = QStringLiteral("search");
const QString kDefaultNumbers = QStringLiteral("1,2,3");

QString mainWindowCaption()
{
    QWidget* window = QApplication::activeWindow();
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w->inherits("QMainWindow"))
            window = w;
    return window ? window->windowTitle() : QApplication::applicationDisplayName();
}

} // namespace

TSearchDeviceDlg::TSearchDeviceDlg(QWidget* parent) : QDialog(parent), section_(QStringLiteral("MBMFrame"))
{
    setWindowTitle(QStringLiteral("Поиск приборов"));
    auto* group = new QGroupBox(QStringLiteral(" Адреса "), this);
    rbNumbers = new QRadioButton(QStringLiteral("номера"), group);
    rbRange = new QRadioButton(QStringLiteral("диапазон"), group);
    rbNumbers->setChecked(true);
    editNumbers = new QLineEdit(group);
    auto* hint = new QLabel(QStringLiteral("Введите адреса, разделенные запятыми. Например: 1, 3, 6"), group);
    hint->setWordWrap(true);
    seFrom = new QSpinBox(group);
    seTo = new QSpinBox(group);
    for (QSpinBox* box : {seFrom, seTo})
        box->setRange(kFirstDeviceAddress, kLastDeviceAddress);
    seFrom->setValue(3);
    seTo->setValue(9);

    auto* grid = new QGridLayout(group);
    grid->addWidget(rbNumbers, 0, 0);
    grid->addWidget(editNumbers, 0, 1, 1, 4);
    grid->addWidget(hint, 1, 1, 1, 4);
    grid->addWidget(rbRange, 2, 0);
    grid->addWidget(new QLabel(QStringLiteral("с:"), group), 2, 1);
    grid->addWidget(seFrom, 2, 2);
    grid->addWidget(new QLabel(QStringLiteral("по:"), group), 2, 3);
    grid->addWidget(seTo, 2, 4);

    QHBoxLayout* buttons = NewOkCancelRow(this, OKBtn, CancelBtn, [this] { return OKBtnClick(); });
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(group);
    layout->addLayout(buttons);

    // Clicking into a field chooses its mode.
    editNumbers->installEventFilter(this);
    for (QSpinBox* box : {seFrom, seTo}) {
        box->installEventFilter(this);
        if (auto* edit = box->findChild<QLineEdit*>())
            edit->installEventFilter(this);
    }
}

void TSearchDeviceDlg::LoadNumbers()
{
    editNumbers->setText(TBenchIni().ReadString(section_, kSearchKey, kDefaultNumbers));
}

void TSearchDeviceDlg::showEvent(QShowEvent* event)
{
    LoadNumbers();
    OKBtn->setFocus();
    QDialog::showEvent(event);
}

bool TSearchDeviceDlg::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::MouseButtonPress) {
        if (watched == editNumbers)
            rbNumbers->setChecked(true);
        else if (watched == seFrom || watched == seTo || watched->parent() == seFrom || watched->parent() == seTo)
            rbRange->setChecked(true);
    }
    return QDialog::eventFilter(watched, event);
}

void TSearchDeviceDlg::refuse(const QString& text)
{
    dialogs().beep(DialogService::Sound::Information);
    dialogs().messageBox(this, text, mainWindowCaption(), DialogService::Icon::Error, DialogService::Ok);
}

bool TSearchDeviceDlg::OKBtnClick()
{
    AdrList.clear();
    if (rbRange->isChecked()) {
        if (seTo->value() < seFrom->value()) {
            refuse(QStringLiteral("Начальный адрес не может быть больше конечного!"));
            return false;
        }
        AdrList = AddressesFromRange(seFrom->value(), seTo->value());
    } else {
        const QStringList list = AddressesFromNumbers(editNumbers->text());
        if (const auto bad = FirstInvalidAddress(list)) {
            refuse(QStringLiteral("Неверный адрес \"%1\": адрес прибора - целое число от %2 до %3.")
                       .arg(*bad)
                       .arg(kFirstDeviceAddress)
                       .arg(kLastDeviceAddress));
            return false;
        }
        AdrList = list;
    }
    try {
        TBenchIni().WriteString(section_, kSearchKey, editNumbers->text());
    } catch (...) {
        LastErr.ShowError(QStringLiteral("Ошибка"), true);
    }
    return true;
}

} // namespace brenmo::zeb
