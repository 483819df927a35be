/*
 * Builds the data that TPX2ProvFrame hands to its base wizard on construction: five tabs, then the
 * settings, skip rule, module count and texts tied to them. The frame compares tab names as plain
 * strings, so a tab renamed only here would no longer reach its branch in OnShow.
 */
#include "bench/frames/wizard/px2_prov_table.h"

#include "bench/frames/wizard/wizard_message.h"

namespace brenmo::zeb {

TWizardSpec Px2ProvSpec()
{
    TWizardSpec spec;
    spec.className = QStringLiteral("TPX2ProvFrame");
    spec.tabs = {
        {"tsZEB", "Установка соединения с ЗЕБ-416", "memZEB", {}, {}, {}},
        {"tsZN", "Ввод серийного номера", "memZN", {"Введите серийный номер прибора", "и платы первичника"},
         {{"editZN", "Серийный номер прибора", "1"}},
         {{"cbSkipProgrammingSec", "Пропустить прошивку модуля ВП", false}}},
        {"tsBL", "Прошивка модуля ВП", "memBL", {}, {}, {}},
        {"tsNOR", "Установка связи с модулем ВП", "memNOR", {}, {}, {}},
        {"tsAuto", "Автоматическая проверка", "memAuto", {}, {}, {}},
    };
    // The frame turns the ModBusNOR value into one address with toInt, so it must stay a single
    // number: "1" gives 1, but "1, 2" would give 0.
    spec.iniKeys = {{"ModBusZEB", "search", "3, 7, 8, 9"}, {"ModBusNOR", "search", "1"}};
    // Tested on whatever tab Next is pressed: the next device flashes again unless skipped anew.
    spec.skipRules = {{"", {"cbSkipProgrammingSec"}, "tsNOR", true}};
    spec.enterKeys = {{"editZN", ""}};
    spec.modules = {TModuleCountRule::Kind::Exactly, 1, 0, 3};
    spec.benchTexts = {{1, "Модуль ЗЕБ не найден или не подключен."}, {4, "%s %d - занят"}, {5, "%s %d - занят"}};
    // WMProgram sets stage 2 before it tests the result, so failed flashing takes text 2.
    spec.flashing = {{"tsBL",
                      "Дождитесь окончания инициализации прибора",
                      {{1, "Не удалось установить связь с модулем ВП."},
                       {2, "Не удалось запрограммировать модуль ВП."},
                       {3, "Не удалось открыть "},
                       {4, "%s %d - занят"}},
                      {4}}};
    // Both texts of code 0 are equal, so an operator's stop reads the same whatever the error flag
    // says.
    spec.finishByCode = {{0, {"Проверка прервана пользователем", "Проверка прервана пользователем"}},
                         {9, {"Проверка успешно закончена", "Проверка прервана из-за ошибок"}}};
    // The programmer's answer goes on with the flashing tab only; elsewhere the result is kept.
    spec.programmerAnswer = {{"tsBL", WM_PROGRAM}};
    spec.requestQidNorError = QStringLiteral("%s.FRequestQIDNOR NOR = nil");
    return spec;
}

} // namespace brenmo::zeb
