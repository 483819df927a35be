#include "bench/frames/wizard/nor24_primary_prov_table.h"

#include "bench/frames/wizard/wizard_message.h"

#include "bench/frames/wizard/nor22_primary_prov_table.h"

namespace brenmo::zeb {

TWizardSpec NOR24PrimaryProvSpec()
{
    TWizardSpec spec;
    spec.className = QStringLiteral("TNOR24PrimaryProvFrame");
    spec.tabs = {
        {"tsZEB", "Установка соединения с ЗЕБ-41", "memZEB", {}, {}, {}},
        {"tsZN", "Ввод серийного номера", "memZN", {"Введите серийный номер модуля"},
         {{"editZN", "Серийный номер модуля", "1"}}, {}},
        ReferenceResistanceTab(),
        {"tsPrg", "Прошивка модуля ПП", "memPrg", {}, {}, {}},
        {"tsNOR", "Установка связи с модулем ПП", "memNOR", {}, {}, {}},
        {"tsAuto", "Автоматическая проверка", "memAuto", {}, {}, {}},
        {"tsDiagnoz", "Поиск неисправностей", {}, {}, {}, {}},
    };
    spec.iniKeys = {
        {"ModBusZEB", "search1", "3, 4, 5, 6, 7, 8, 9"},
        {"ModBusZEB", "search2", "1"},
        {"ModBusNOR", "search1", "129"},
        {"ModBusNOR", "search2", "1"},
    };
    spec.enterKeys = {{"editZN", ""}};
    for (const auto& key : ReferenceResistanceEnterKeys())
        spec.enterKeys.push_back(key);
    spec.modules = {TModuleCountRule::Kind::Exactly, 2, 2, 3};
    spec.benchTexts = {{1, "Модуль ЗЕБ не найден или не подключен."},
                       {2, "Программатор не найден или не подключен."},
                       {3, "Не удалось установить связь со стендом."},
                       {4, "%s %d - занят"},
                       {5, "%s %d - занят"}};
    // The programmer unit works on its own: nothing to tell the operator once it is done.
    spec.flashing = {
        {"tsPrg", "",
         {{1, "Программатор не найден или не подключен."},
          {2, "Не удалось запрограммировать модуль ПП."}}},
    };
    spec.finishByCode = {{9, {"Проверка успешно закончена", "Проверка закончена с ошибками"}}};
    spec.measuringBoard = true;
    spec.deviceTabFailure = {{"tsNOR", "Не удалось установить связь с модулем ПП."}};
    // The programmer unit answers on the bench line; an external programmer's answer would be
    // handed on to a message this wizard leaves alone.
    spec.programmerAnswer = {{"", WM_PROGRAM}};
    return spec;
}

} // namespace brenmo::zeb
