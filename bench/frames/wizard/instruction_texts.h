#pragma once
// The operator's instructions of the wizards of the 03x board and of the LUM device, line by line,
// word for word as the operators know them from the bench's manuals (their slips included: the
// manuals and the training material quote them).
//
// Plain text without Qt, so that the step logic that writes some of them (the supply-current
// steps) stays free of windows.

#include <span>
#include <string_view>

namespace brenmo::zeb {

using TTextLines = std::span<const std::string_view>;

// ---- the 03x board (target goal 6)

// The serial tab's memo Memo10 and the interface tab's memo Memo2.
TTextLines Nor30SerialInstructions();
TTextLines Nor30InterfaceInstructions();
// memAuto when the calibration tab is shown.
TTextLines Nor30CalibrateInstructions();

// The caption of lblQuarzFreq: the quartz frequency's leading digits, which the masked edit
// after it completes (with the form's "68,00": 32768,00 Hz). The 03x board and the LUM alike.
inline constexpr std::string_view kQuartzFreqLead = "327";
inline constexpr std::string_view kQuartzFreqMask = "00,00";
inline constexpr std::string_view kQuartzFreqText = "68,00";

// The supply-current memo memCur: its first line when the tab is shown, the line of each state
// (in the order of TSupplyCurrentState), and what is appended to a state's line once the board
// is ready for the meter. "%d" is the running number of the line.
inline constexpr std::string_view kCurrentDisplayOffLine = "%d. Убедитесь, что дисплей выключен.";
TTextLines SupplyCurrentStateLines();
inline constexpr std::string_view kCurrentEnterValueSuffix = " Введите измеренное значение и нажмите \"Enter\".";

// ---- the LUM device (target goal 7): the module's texts, or the whole device's with
// [Proverka] Pribor; the memos of the reference-resistance and quartz tabs are the same for both.

struct TLumTexts {
    std::string_view lblZN;
    TTextLines memZN;
    TTextLines memOporRes;
    TTextLines memQuartzFreq;
    TTextLines memContrast;
    TTextLines memButtons;
    TTextLines memCurrent;
    TTextLines Memo5;
};

const TLumTexts& LumTexts(bool wholeDevice);

// The jumper steps of the mode tab: the line shown with the tab, then the line added after the
// first and after the second step. The second holds a line break of its own.
inline constexpr std::string_view kLumModeStart = "1. Снимите перемычки J2, J3. Нажмите кнопку \"Далее>\"";
inline constexpr std::string_view kLumModeJ2 = "2. Установите перемычку J2. Нажмите кнопку \"Далее>\"";
inline constexpr std::string_view kLumModeJ3 =
    "3. Снимите перемычку J2, установите перемычку J3.\n Нажмите кнопку \"Далее>\"";

// The EEPROM tab once the counters are written: the operator restarts the device.
TTextLines LumEepromRestartInstructions();

} // namespace brenmo::zeb
