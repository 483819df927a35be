#pragma once
// ProgramFirmware of the flashing procedures: checks that the firmware programmer is installed
// and that the step has a project, starts the programmer for the project and returns at once.
// The outcome comes later as an event to the wizard (the receiver), which hands it to
// TakeOutcome and goes on with its flashing tab.
//
// Two forms: the 022 measuring board's full one (the bench control board's transit mode, the
// devices' link closed first, a programmer of version 4.0 or above) and the short one of the
// other procedures. What belongs to the procedure around it (its log, status line, the bench
// control board, the wizard's link) comes in through the hooks.
//
// Main thread only; the waits of the full form pump messages.

#include <QObject>
#include <QString>

#include <filesystem>
#include <functional>

#include "platform/programmer/programmer_hand_off.h"

class QEvent;

namespace brenmo::zeb {

struct TFirmwareForm {
    bool BenchTransit;            // the full form: transit mode and the link closed first
    const char* MinimumVersion;   // the programmer's version required, or nullptr for any
    const char* MissingProgrammerText;
};

// The 022 measuring board.
inline constexpr TFirmwareForm kFirmwareFullForm{
    true, "4.0", "Прошивка не возможна.\rУстановите БренмоПрог версии 4.0 или выше."};
// The 022 and 024 devices, the PX2 device and the LUM.
inline constexpr TFirmwareForm kFirmwareShortForm{
    false, nullptr, "Прошивка не возможна.\rУстановите БренмоПрог версии 1.1 или выше."};

// The step titles and ini keys of the procedures that pass none of their own.
inline constexpr const char* kProjectKey = "project";
inline constexpr const char* kPrimaryBoardStepTitle = "Программирование модуля ПП";
inline constexpr const char* kLumDeviceStepTitle = "Программирование прибора";

struct TFirmwareHooks {
    std::function<void(const QString&)> DoLog;     // the step title into the run's log
    std::function<void(const QString&)> DoMessage; // the status line
    // Full form only:
    std::function<void()> EnterTransitMode; // the bench control board writes its transit mode and waits for it
    std::function<void()> RequestClosePort; // the wizard closes the devices' link
    std::function<bool()> LinkOpen;         // whether that link is still open
};

enum class TFlashOutcome {
    None,     // the event is no outcome of this programmer's flash
    Answered, // the programmer answered; ProgrammingFailed() tells how
    Ended,    // the programmer ended without an answer: the flash failed
};

class TFirmwareProgrammer {
public:
    // RECEIVER gets the outcome events; the project files are looked up in the [Proverka]
    // section of the bench ini file BENCHINI, relative to PROGRAMDIR.
    TFirmwareProgrammer(TFirmwareForm form, TFirmwareHooks hooks, QObject* receiver,
                        std::filesystem::path benchIni, std::filesystem::path programDir);

    // Raises through LastErr when the programmer is missing (or too old for the full form),
    // when the ini key names no project, or when the programmer cannot be started.
    void ProgramFirmware(const QString& iniKey, const QString& stepTitle);

    // For the wizard's event handler. An answer to the pending flash sets the flag from its
    // lParam; an end without answer leaves it set and gives its text in ENDEDTEXT.
    TFlashOutcome TakeOutcome(QEvent* event, QString* endedText = nullptr);
    // The operator gave the flash up: its answer no longer counts.
    void StopWaiting() { handOff_.cancel(); }

    bool ProgrammingFailed() const { return programmingFailed_; }
    void SetProgrammingFailed(bool value) { programmingFailed_ = value; }
    bool Pending() const { return handOff_.pending(); }
    const brenmo::ProgrammerHandOff& HandOff() const { return handOff_; }

private:
    void PrepareBench();
    QString ProgramPath() const;
    QString ProjectPath(const QString& iniKey) const;

    TFirmwareForm form_;
    TFirmwareHooks hooks_;
    std::filesystem::path benchIni_;
    std::filesystem::path programDir_;
    brenmo::ProgrammerHandOff handOff_;
    bool programmingFailed_ = false;
};

} // namespace brenmo::zeb
