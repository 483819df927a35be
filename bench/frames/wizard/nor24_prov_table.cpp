/*
 * Builds the data that drives the wizard: its tabs, settings, module rule and the texts shown for
 * each outcome. The frame's constructor hands the result to its base, and the frame then looks up
 * tabs, edits, memos and settings by the strings given here, so a name changed on one side must
 * change on the other.
 */
#include "bench/frames/wizard/nor24_prov_table.h"

#include "bench/frames/wizard/wizard_message.h"

namespace brenmo::zeb {

TWizardSpec NOR24ProvSpec()
{
    TWizardSpec spec;
    spec.className = QStringLiteral("TNOR24ProvFrame");
    spec.tabs = {
        {"tsZEB", "Установка соединения с ЗЕБ-416", "memZEB", {}, {}, {}},
        {"tsZN", "Ввод серийного номера", "memZN", {"Введите серийный номер прибора", "и платы первичника"},
         {{"editZN", "Серийный номер прибора", "1"}, {"editZN2", "Серийный номер первичника", "1"}},
         {{"cbSkipProgrammingSec", "Пропустить прошивку модуля ВП", false}}},
        {"tsBL", "Прошивка модуля ВП", "memBL", {}, {}, {}},
        {"tsNOR", "Установка связи с модулем ВП", "memNOR", {}, {}, {}},
        {"tsAuto", "Автоматическая проверка", "memAuto", {}, {}, {}},
    };
    spec.iniKeys = {
        {"ModBusZEB", "search", "3, 4,5, 6, 7, 8, 9"},
        {"ModBusNOR", "search", "1"},
        // The converter's firmware below this version is renewed before the check.
        {"Proverka", "version", "76.30.00.00"},
    };
    // The box is read on whichever tab Next is pressed, and skips this device's flashing only.
    spec.skipRules = {{"", {"cbSkipProgrammingSec"}, "tsNOR", true}};
    spec.enterKeys = {{"editZN", "editZN2"}, {"editZN2", ""}};
    spec.modules = {TModuleCountRule::Kind::Exactly, 2, 2, 3};
    // Codes 4 and 5 match the numbers ConnectBench passes when it opens the links: 4 for the
    // devices' line, 5 for the bench line.
    spec.benchTexts = {{1, "Модуль ЗЕБ не найден или не подключен."},
                       {4, "%s %d - занят"},
                       {5, "%s %d - занят"}};
    spec.flashing = {
        {"tsBL", "Дождитесь окончания инициализации прибора",
         {{1, "Не удалось установить связь с модулем ВП."},
          {2, "Не удалось запрограммировать модуль ВП."},
          {3, "Не удалось открыть "},
          {4, "%s %d - занят"}}},
    };
    // Each pair holds the success text, then the failure text, and ErrorFlag() chooses. Code 2
    // without an error gives an empty text, so Finished stays on the tab; code 0 has the same text
    // twice and returns to the serial tab either way.
    spec.finishByCode = {
        {0, {"Проверка прервана пользователем", "Проверка прервана пользователем"}},
        {2, {"", "Проверка прервана из-за ошибок"}},
        {3, {"", "Проверка прервана из-за ошибок"}},
        {6, {"", "Проверка прервана из-за ошибок"}},
        {7, {"", "Проверка прервана из-за ошибок"}},
        {9, {"Проверка успешно закончена", "Проверка прервана из-за ошибок"}},
    };
    spec.requestQidNorError = QStringLiteral("%s.FRequestQIDNOR NOR = nil");
    // The programmer's answer on the flashing tab arrives as the same message that started the
    // flashing; WMProgram tells the two apart by lParam.
    spec.programmerAnswer = {{"tsBL", WM_PROGRAM}};
    return spec;
}

} // namespace brenmo::zeb
