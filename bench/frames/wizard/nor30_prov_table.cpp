#include "bench/frames/wizard/nor30_prov_table.h"

#include "bench/frames/wizard/text_lines.h"

namespace brenmo::zeb {

TWizardSpec Nor30ProvSpec()
{
    TWizardSpec spec;
    spec.className = QStringLiteral("TNOR30ProvFrame");
    spec.tabs = {
        {"tsZEB", "Установка соединения с ЗЕБ-41", "memZEB", {}, {}, {}},
        {"tsZN", "Ввод серийного номера", "Memo10", ToQStringList(Nor30SerialInstructions()),
         {{"editZN", "Серийный номер платы", "1"},
          {"editOporRes", "Опорное сопротивление (Ом)", "500"},
          {"meditQuartzFreq", "Частота кварца (Гц)", ToQString(kQuartzFreqText), ToQString(kQuartzFreqMask)}},
         {}},
        {"tsInterface", "Проверка интерфейса", "Memo2", ToQStringList(Nor30InterfaceInstructions()), {},
         {{"cbESC", "ОТМЕНА"},
          {"cbUP", "ВВЕРХ"},
          {"cbENTER", "ВВОД"},
          {"cbRIGHT", "ВПРАВО"},
          {"cbLEFT", "ВЛЕВО"},
          {"cbDOWN", "ВНИЗ"}}},
        // Its memo, panels and edits are the supply-current widget's.
        {"tsCurrent", "Проверка тока потребления", "", {}, {}, {}},
        {"tsCalibrate", "Калибровка", "memAuto", {}, {}, {}},
    };
    spec.progressTab = QStringLiteral("tsCalibrate");
    spec.iniKeys = {{"ModBusZEB", "search", "3, 7, 8"},
                    {"ModBusNOR", "search", "1"},
                    {"Time", "RS232", "500"},
                    {"Time", "EEPROM", "500"}};
    spec.enterKeys = {{"editZN", "editOporRes"},
                      {"editOporRes", "meditQuartzFreq"},
                      {"meditQuartzFreq", ""},
                      {"editPlaceNumber", "editPoveritel"},
                      {"editPoveritel", "btnNext"}};
    // Two resistance modules at least, with their own message (kNor30NotEnoughGrx) when the
    // board is bound; the bench step asks no counts.
    spec.modules = {TModuleCountRule::Kind::AtLeast, 0, 0, 0};
    spec.benchTexts = {{kNor30BenchStage, "ЗЕБ-41 к работе не готов.\nПовторить поиск?"},
                       {kNor30DeviceStage, "Не удалось установить связь с прибором.\nПовторить поиск?"}};
    spec.finishByCode = {{9, {"Проверка закончена", "Проверка прервана из-за ошибок", true}}};
    spec.onlyFinalCodeFillsBar = true; // its calibration ends with a code of its own
    return spec;
}

} // namespace brenmo::zeb
