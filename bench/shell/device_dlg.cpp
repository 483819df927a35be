#include "bench/shell/device_dlg.h"

#include "bench/comm/address_list.h"
#include "bench/comm/modbus_manager.h"
#include "bench/core/last_err.h"
#include "platform/qt/dialog_service.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPalette>
#include <QPushButton>
#include <QVBoxLayout>

namespace brenmo::zeb {

TDeviceDlg::TDeviceDlg(QWidget* parent) : QDialog(parent)
{
    setWindowTitle(QStringLiteral("Изменить адрес прибора"));
    auto* warning = new QLabel(
        QStringLiteral("Внимание!!! Новый адрес прибора не должен совпадать с уже задействованными адресами. "
                       "Не выполнение этого требования может привести к отказу в работе ЗЕБ 41."),
        this);
    warning->setWordWrap(true);
    QPalette red = warning->palette();
    red.setColor(QPalette::WindowText, Qt::red);
    warning->setPalette(red);
    editAddress = new QLineEdit(this);
    btnSet = new QPushButton(QStringLiteral("Установить"), this);
    btnClose = new QPushButton(QStringLiteral("Закрыть"), this);

    auto* row = new QHBoxLayout;
    row->addWidget(new QLabel(QStringLiteral("Новый адрес: "), this));
    row->addWidget(editAddress);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(btnSet);
    buttons->addWidget(btnClose);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(warning);
    layout->addLayout(row);
    layout->addLayout(buttons);

    connect(btnSet, &QPushButton::clicked, this, &TDeviceDlg::btnSetClick);
    connect(btnClose, &QPushButton::clicked, this, &QDialog::reject);
}

void TDeviceDlg::setEditColor(bool pending)
{
    QPalette palette = editAddress->palette();
    palette.setColor(QPalette::Text, pending ? QColor(Qt::red) : QPalette().color(QPalette::WindowText));
    editAddress->setPalette(palette);
}

void TDeviceDlg::AddressChanged()
{
    setEditColor(false);
}

void TDeviceDlg::btnSetClick()
{
    try {
        bool ok = false;
        const int address = editAddress->text().trimmed().toInt(&ok);
        if (!ok || !IsDeviceAddress(address))
            LastErr.RaiseFmt("Новый адрес прибора - целое число от {} до {}.", kFirstDeviceAddress, kLastDeviceAddress);
        if (used_.contains(address))
            LastErr.RaiseFmt("Адрес {} уже задействован.", address);
        if (!manager_)
            LastErr.Raise("Установите соединение.");
        const QString question =
            QStringLiteral("Изменить адрес прибора %1 на %2?").arg(oldAddress_).arg(address);
        if (dialogs().messageBox(this, question, windowTitle(), DialogService::Icon::Question,
                                 DialogService::Yes | DialogService::No) != DialogService::Yes)
            return;
        setEditColor(true);
        manager_->SetAddress(address, oldAddress_);
    } catch (...) {
        LastErr.ShowError(QStringLiteral("Ошибка"), true);
    }
}

} // namespace brenmo::zeb
