/*
 * Builds the data that describes a six-tab wizard: bench connection, serial number, four reference
 * resistors, flashing, board connection and automatic check. The tabs come first, and the later
 * lists refer to them by name, so a tab or edit renamed in one list must be renamed in the others.
 * Each call returns a fresh table and keeps no state.
 */
#include "bench/frames/wizard/px2_primary_prov_table.h"

namespace brenmo::zeb {

TWizardSpec Px2PrimaryProvSpec()
{
    TWizardSpec spec;
    spec.className = QStringLiteral("TPX2PrimaryProvFrame");
    spec.tabs = {
        {"tsZEB", "Установка соединения с ЗЕБ-41", "memZEB", {}, {}, {}},
        {"tsZN", "Ввод серийного номера", "memZN", {"Введите серийный номер модуля"},
         {{"editZN", "Серийный номер модуля", "1"}}, {}},
        {"tsOporRes", "Измерение опорных сопротивлений", "memOporRes",
         {"Введите значения сопротивления опорных резисторов ", "с точностью до Ома. "},
         {{"editOporRes9", "R9", ""},
          {"editOporRes22", "R22", ""},
          {"editOporRes10", "R10", ""},
          {"editOporRes23", "R23", ""}},
         {}},
        {"tsPrg", "Прошивка модуля ПП", "memPrg", {}, {}, {}},
        {"tsNOR", "Установка связи с модулем ПП", "memNOR", {}, {}, {}},
        {"tsAuto", "Автоматическая проверка", "memAuto", {}, {}, {}},
    };
    // The four default addresses under search1 equal the module total below: 1 + 0 + 3.
    spec.iniKeys = {{"ModBusZEB", "search1", "3, 5, 6, 7"}, {"ModBusZEB", "search2", "2"}, {"ModBusNOR", "search1", "1"}};
    // The pairs chain the resistor edits in the order their tab lists them, so reordering that tab
    // means reordering the chain.
    spec.enterKeys = {{"editOporRes9", "editOporRes22"},
                      {"editOporRes22", "editOporRes10"},
                      {"editOporRes10", "editOporRes23"},
                      {"editOporRes23", ""},
                      {"editZN", ""}};
    spec.modules = {TModuleCountRule::Kind::Exactly, 1, 0, 3};
    // Texts 4 and 5 keep their placeholders for a name and a number, in that order.
    spec.benchTexts = {{1, "Модуль ЗЕБ не найден или не подключен."},
                       {2, "Программатор не найден или не подключен."},
                       {4, "%s %d - занят"},
                       {5, "%s %d - занят"}};
    spec.flashing = {{"tsPrg",
                      "",
                      {{1, "Программатор не найден или не подключен."},
                       {2, "Не удалось запрограммировать модуль ПП."}}}};
    // Code 9 covers both endings: the first text is for a passed check, the second for one with
    // errors.
    spec.finishByCode = {{9, {"Проверка успешно закончена", "Проверка закончена с ошибками"}}};
    spec.onlyFinalCodeFillsBar = true; // its calibration ends with a code of its own
    // The fault-finding button, the serial in the main window's caption, and the devices' link
    // closed after a passing check.
    spec.measuringBoard = true;
    return spec;
}

} // namespace brenmo::zeb
