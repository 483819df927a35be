#include "bench/frames/wizard/lum_prov_table.h"

#include "bench/core/bench_ini.h"
#include "bench/frames/wizard/text_lines.h"
#include "bench/frames/wizard/wizard_message.h"

namespace brenmo::zeb {

TWizardSpec LumProvSpec(bool wholeDevice)
{
    const TLumTexts& texts = LumTexts(wholeDevice);
    TWizardSpec spec;
    spec.className = QStringLiteral("TLUMProvFrame");
    spec.tabs = {
        {"tsZEB", "Установка соединения с ЗЕБ-415", "memZEB", {}, {}, {}},
        // The skip box stays ticked and hidden: the module is flashed only by going back.
        {"tsZN", "Ввод серийного номера", "memZN", ToQStringList(texts.memZN),
         {{"editZN", ToQString(texts.lblZN), "1"}},
         {{"cbSkipProgramming", "Пропустить прошивку", true}}},
        {"tsBL", "Прошивка прибора", "memBL", {}, {}, {}},
        {"tsOporRes", "Измерение опорного сопротивления", "memOporRes", ToQStringList(texts.memOporRes),
         {{"editOporRes", "Опорное сопротивление (Ом)", "100"}}, {}},
        {"tsQuartzFreq", "Измерение частоты кварцевого резонатора", "memQuartzFreq",
         ToQStringList(texts.memQuartzFreq),
         {{"meditQuartzFreq", "Частота кварца (Гц)", ToQString(kQuartzFreqText), ToQString(kQuartzFreqMask)}}, {}},
        {"tsContrast", "Регулировка контрастности  индикатора", "memContrast", ToQStringList(texts.memContrast), {}, {}},
        {"tsButtons", "Проверка работы клавиатуры", "memButtons", ToQStringList(texts.memButtons), {}, {}},
        {"tsCurrent", "Проверка тока потребления", "memCurrent", ToQStringList(texts.memCurrent),
         {{"editCurr", "Ток потребления (мкА)", "9"}}, {}},
        {"TabSheet1", "Подключение модуля МЛ к стенду и компьютеру", "Memo5", ToQStringList(texts.Memo5), {}, {}},
        {"tsGetDN", "Чтение версии ПО прибора", "memNOR", {}, {}, {}},
        {"tsMode", "Проверка срабатывания перемычек режимов", "memMode", {}, {}, {}},
        // The first letter is a Latin C, as the operators have always seen it.
        {"tsReset", "Cброс накопленных значений и счетчиков", "memReset", {}, {}, {}},
        {"tsEEPROM", "Проверка области EEPROM хранения параметров", "memEEPROM", {}, {}, {}},
        {"tsAuto", "Автомат", "memAuto", {}, {}, {}},
    };
    spec.iniKeys = {{"Proverka", "Pribor", "0"},
                    {"Proverka", "OporRes", "100"},
                    {"ModBusZEB", "search", "3, 5"},
                    {"ModBusNOR", "search", "1"}};
    if (wholeDevice)
        spec.skipRules = {{"tsZN", {}, "tsContrast", false}};
    else
        spec.skipRules = {{"tsZN", {"cbSkipProgramming"}, "tsOporRes", false}};
    spec.enterKeys = {{"editZN", ""}, {"editOporRes", ""}, {"editCurr", ""}, {"meditQuartzFreq", ""}};
    // One module of a kind; the binding refuses a bench without its resistance or current
    // module and does not ask for the frequency module.
    spec.modules = {TModuleCountRule::Kind::AtLeast, 0, 1, 1};
    spec.benchTexts = {{1, "Модуль ЗЕБ не найден или не подключен."}};
    spec.flashing = {{"tsBL", "Дождитесь окончания инициализации прибора", {{2, "Не удалось запрограммировать прибор."}}}};
    // The programmer's answer runs the flashing tab's answer step whichever tab is active.
    spec.programmerAnswer = {{QString(), WM_PROGRAM}};
    spec.finishByCode = {{9, {"Проверка закончена", "Проверка прервана из-за ошибок", true}}};
    spec.onlyFinalCodeFillsBar = true; // its calibration ends with a code of its own
    return spec;
}

bool LumWholeDeviceSetting()
{
    return TBenchIni().ReadInteger(QStringLiteral("Proverka"), QStringLiteral("Pribor"), 0) != 0;
}

} // namespace brenmo::zeb
