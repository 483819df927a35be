#include "bench/shell/parametrs_dlg.h"

#include "bench/core/bench_ini.h"
#include "bench/core/last_err.h"
#include "bench/shell/dialog_buttons.h"

#include <QComboBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QVBoxLayout>

namespace brenmo::zeb {

QStringList TargetGoalCaptions()
{
    return {QStringLiteral("Настройка / Поверка ЗЕБ"),
            QStringLiteral("Поверка прибора (канал)"),
            QStringLiteral("Поверка прибора (теплосистема)"),
            QStringLiteral("Поверка прибора"),
            QStringLiteral("Поверка прибора (ЗТ модуль)"),
            QStringLiteral("Проверка платы НОРК-022 (измеритель)"),
            QStringLiteral("Проверка платы НОРК-03x"),
            QStringLiteral("Проверка прибора ЛУМ"),
            QStringLiteral("Проверка прибора НОРК-022"),
            QStringLiteral("Проверка платы НОРК-024 (измеритель)"),
            QStringLiteral("Проверка прибора НОРК-024"),
            QStringLiteral("Проверка платы ПХ-2 (измеритель)"),
            QStringLiteral("Проверка прибора ПХ-2")};
}

QStringList DeviceFamilyCaptions()
{
    return {QStringLiteral("НОРК-03x"), QStringLiteral("НОРК-02x")};
}

TParametrsDlg::TParametrsDlg(QWidget* parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("ParametrsDlg"));
    setWindowTitle(QStringLiteral("Параметры"));
    PageControl = new QTabWidget(this);
    auto* general = new QWidget;
    cbTargetGoal = new QComboBox(general);
    cbTargetGoal->addItems(TargetGoalCaptions());
    editPlaceNumber = new QLineEdit(QStringLiteral("1"), general);
    lNORType = new QLabel(QStringLiteral("Тип прибора"), general);
    cbNORType = new QComboBox(general);
    cbNORType->addItems(DeviceFamilyCaptions());
    auto* form = new QFormLayout(general);
    form->addRow(new QLabel(QStringLiteral("Целевая задача по умолчанию"), general), cbTargetGoal);
    form->addRow(new QLabel(QStringLiteral("Номер рабочего места"), general), editPlaceNumber);
    form->addRow(lNORType, cbNORType);
    PageControl->addTab(general, QStringLiteral("Общие"));

    QHBoxLayout* buttons = NewOkCancelRow(this, OKBtn, CancelBtn, [this] { return OKBtnClick(); });
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(PageControl);
    layout->addLayout(buttons);
    setSizeGripEnabled(false);

}

bool TParametrsDlg::OKBtnClick()
{
    try {
        TBenchIni ini;
        ini.WriteInteger(QStringLiteral("Settings"), QStringLiteral("tg"), cbTargetGoal->currentIndex());
        ini.WriteInteger(QStringLiteral("Settings"), QStringLiteral("nor"), cbNORType->currentIndex());
        ini.WriteString(QStringLiteral("Settings"), QStringLiteral("PlaceNumber"), editPlaceNumber->text());
        return true;
    } catch (...) {
        LastErr.ShowError(QStringLiteral("Ошибка"), true);
        return false;
    }
}

} // namespace brenmo::zeb
