#include "bench/frames/wizard/nor22_prov_table.h"

#include "bench/frames/wizard/wizard_message.h"

namespace brenmo::zeb {

TWizardSpec NOR22ProvSpec()
{
    TWizardSpec spec;
    spec.className = QStringLiteral("TNOR22ProvFrame");
    spec.tabs = {
        {"tsZEB", "Установка соединения с ЗЕБ-416", "memZEB", {}, {}, {}},
        {"tsZN", "Ввод серийного номера", "memZN", {"Введите серийный номер прибора"},
         {{"editZN", "Серийный номер прибора", "1"}},
         {{"cbSkipProgrammingSec", "Пропустить прошивку модуля ВП", false},
          {"cbSkipProgrammingPrim", "Пропустить прошивку модуля ПП", false}}},
        {"tsBL", "Прошивка модуля ВП", "memBL", {}, {}, {}},
        {"tsNOR", "Установка связи с модулем ВП", "memNOR", {}, {}, {}},
        {"tsBL2", "Прошивка модуля ПП", "memBL2", {}, {}, {}},
        // The second connection tab reaches the device through the same converter, hence
        // the same caption.
        {"tsNOR2", "Установка связи с модулем ВП", "memNOR2", {}, {}, {}},
        {"tsAuto", "Автоматическая проверка", "memAuto", {}, {}, {}},
    };
    spec.iniKeys = {
        {"ModBusZEB", "search", "3, 4,5, 6, 7, 8, 9"},
        {"ModBusNOR", "search", "1"},
    };
    // A skipped flashing is skipped for this device only: the boxes are cleared on the way.
    spec.skipRules = {
        {"tsZN", {"cbSkipProgrammingSec", "cbSkipProgrammingPrim"}, "tsNOR2", true},
        {"tsZN", {"cbSkipProgrammingSec"}, "tsNOR", true},
        {"tsNOR", {"cbSkipProgrammingPrim"}, "tsNOR2", true},
    };
    spec.enterKeys = {{"editZN", ""}};
    spec.modules = {TModuleCountRule::Kind::AtLeast, 2, 2, 3};
    spec.benchTexts = {{1, "Модуль ЗЕБ не найден или не подключен."}};
    spec.flashing = {
        {"tsBL", "Дождитесь окончания инициализации прибора",
         {{1, "Не удалось установить связь с модулем ВП."},
          {2, "Не удалось запрограммировать модуль ВП."},
          {3, "Не удалось открыть "}}},
        {"tsBL2", "Выведите прибор из транзитного режима.",
         {{1, "Не удалось установить связь с модулем ВП."},
          {2, "Не удалось запрограммировать модуль ПП."},
          {3, "Не удалось открыть "}}},
    };
    // The pressure (6) and heat (7) parts end silently unless they failed.
    spec.finishByCode = {
        {6, {"", "Проверка прервана из-за ошибок"}},
        {7, {"", "Проверка прервана из-за ошибок"}},
        {9, {"Проверка успешно закончена", "Проверка прервана из-за ошибок"}},
    };
    spec.requestQidNorError = QStringLiteral("TNOR20mProvFrame2.FRequestQIDNOR NOR = nil");
    // What the device found after each connection tab must be, by FCurrDev.
    spec.continuationFailure = {
        {2, "Не удалось связаться со Вторичным Преобразователем"},
        {3, "Не удалось связаться с Первичным Преобразователем"},
        {1, "Не удалось связаться со Вторичным Преобразователем"},
    };
    // Each module's answer counts on its own flashing tab only; elsewhere the flag is kept.
    spec.programmerAnswer = {{"tsBL", WM_PROGRAM}, {"tsBL2", WM_PROGRAM2}};
    // The converter (2), the board behind it (3) and the converter again (1): each found
    // device moves the check on.
    spec.stepAfterDeviceSearch = {{2, {WM_DOSTEP, 0}}, {3, {WM_DOSTEP, 0}}, {1, {WM_DOSTEP, 0}}};
    return spec;
}

} // namespace brenmo::zeb
