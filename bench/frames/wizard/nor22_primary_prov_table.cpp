#include "bench/frames/wizard/nor22_primary_prov_table.h"

#include "bench/frames/wizard/wizard_message.h"

namespace brenmo::zeb {

namespace {

TWizardEdit ReferenceEdit(const char* name, const char* label)
{
    TWizardEdit edit{name, label, {}};
    edit.referenceKeys = true;
    return edit;
}

} // namespace

TWizardTab ReferenceResistanceTab()
{
    // The memo's text is two lines of one sentence, as the form has them.
    return {"tsOporRes", "Измерение опорных сопротивлений", "memOporRes",
            {"Введите значения сопротивления опорных резисторов ", "с точностью до Ома. "},
            {ReferenceEdit("editOporRes9", "R9"), ReferenceEdit("editOporRes22", "R22"),
             ReferenceEdit("editOporRes10", "R10"), ReferenceEdit("editOporRes23", "R23")},
            {}};
}

std::vector<TWizardEnterKey> ReferenceResistanceEnterKeys()
{
    return {{"editOporRes9", "editOporRes22"},
            {"editOporRes22", "editOporRes10"},
            {"editOporRes10", "editOporRes23"},
            {"editOporRes23", ""}};
}

TWizardSpec NOR22PrimaryProvSpec()
{
    TWizardSpec spec;
    spec.className = QStringLiteral("TNOR22PrimaryProvFrame");
    spec.tabs = {
        {"tsZEB", "Установка соединения с ЗЕБ-41", "memZEB", {}, {}, {}},
        {"tsZN", "Ввод серийного номера", "memZN", {"Введите серийный номер модуля"},
         {{"editZN", "Серийный номер модуля", "1"}},
         {{"cbSkipProgrammingPrim", "Пропустить прошивку модуля ПП", true}}},
        ReferenceResistanceTab(),
        {"tsBL", "Прошивка модуля ПП", "memBL", {}, {}, {}},
        {"tsNOR", "Установка связи с модулем ПП", "memNOR", {}, {}, {}},
        {"tsAuto", "Автоматическая проверка", "memAuto", {}, {}, {}},
        {"tsDiagnoz", "Поиск неисправностей", {}, {}, {}, {}},
    };
    spec.iniKeys = {
        {"ModBusZEB", "search", "3, 4,5, 6, 7, 8, 9"},
        {"ModBusNOR", "search1", "129"},
        {"ModBusNOR", "search2", "1"},
    };
    // The box stays ticked: most boards come flashed, so the flashing is skipped by default.
    spec.skipRules = {{"tsOporRes", {"cbSkipProgrammingPrim"}, "tsNOR", false}};
    spec.enterKeys = {{"editZN", ""}};
    for (const auto& key : ReferenceResistanceEnterKeys())
        spec.enterKeys.push_back(key);
    spec.modules = {TModuleCountRule::Kind::AtLeast, 2, 2, 3};
    spec.benchTexts = {{1, "Модуль ЗЕБ не найден или не подключен."}};
    spec.flashing = {
        {"tsBL", "Выключите и включите питание стенда",
         {{1, "Не удалось установить связь со стендом."},
          {2, "Не удалось запрограммировать модуль ПП."},
          {3, "Не удалось открыть "}}},
    };
    // The serial is the one the report was built for ("%s").
    spec.finishByCode = {
        {9, {"Проверка платы %s\rуспешно закончена", "Проверка платы %s\rзакончена с ошибками"}},
    };
    spec.measuringBoard = true;
    spec.programmerAnswer = {{"", WM_PROGRAM}};
    // The bench control board found on the flashing tab (7) lets the programmer start; the
    // board found on its own tab (1) is checked. The bench tab's search (8) has no follower.
    spec.stepAfterDeviceSearch = {{7, {WM_PROGRAM, 1}}, {1, {WM_AUTO, 0}}};
    return spec;
}

} // namespace brenmo::zeb
