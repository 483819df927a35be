#pragma once
// What the calibrating procedures of the 022 and 024 calculators (TProverka22, TProverka24)
// share over the whole-device engine: the wizard's log line, the hand-off to the external
// programmer, the statistics connection, and the steps the wizard calls one by one on the main
// thread: calibrating all channels, the heat and the pressure verification, and the device's
// serial, time and date.
//
// With [Proverka] Statistics on, the statistics database must open when the procedure is made
// (a procedure that cannot keep its rows refuses to start), and the spreadsheet reports of the
// heat and pressure verifications are left out: the statistics take their place.

#include "bench/core/procedure_clock.h"
#include "bench/procedures/firmware_programmer.h"
#include "bench/procedures/poverka6.h"

#include <QDateTime>
#include <QObject>
#include <QString>

#include <functional>
#include <memory>

namespace brenmo {
class StatisticsDatabase;
}

namespace brenmo::zeb {

class IBootLoaderFace;

class TDeviceProverka : public TPoverka6 {
public:
    using TLogEvent = std::function<void(const QString& line)>;

    // OWNER is the wizard: it receives the programmer's answer. Raises when the statistics are
    // on and their database cannot be opened.
    explicit TDeviceProverka(QObject* owner = nullptr);
    ~TDeviceProverka() override;

    // ---- the wizard's steps ----
    void CalibrateChannels();
    void CheckHeat();
    // The pressure verification, then finish code 9.
    void CheckPressure();
    virtual void SetDeviceTimeAndSerial() = 0;
    // Starts the external programmer for the project of [Proverka] INIKEY and returns at once;
    // the answer reaches the wizard as an event, which it hands to Programmer().TakeOutcome.
    void ProgramFirmware(const QString& iniKey, const QString& stepTitle);

    // ---- what the wizard hands over ----
    void SetBootLoaderFace(IBootLoaderFace* face) { FBootLoaderFace = face; }
    void SetProgrammingFailed(bool value) { programmer_->SetProgrammingFailed(value); }
    bool ProgrammingFailed() const { return programmer_->ProgrammingFailed(); }
    // The window that receives the programmer's answers from now on (a flash still pending
    // is given up).
    void SetWindowHandle(QObject* window);
    TFirmwareProgrammer& Programmer() { return *programmer_; }

    bool Statistics() const { return FStatistics; }
    brenmo::StatisticsDatabase* StatisticsConnection() const { return statistics_.get(); }

    TLogEvent FOnLog;

protected:
    void DoLog(const QString& text);
    // Every step works on all six channels at once.
    void AllChannels();
    // The device type the heat verification is analysed as (the model stays selected).
    virtual std::uint8_t HeatAnalysisType() const = 0;
    // Before the heat verification (the 022 writes its serial and clock first).
    virtual void BeforeCheckHeat() {}
    // Before the channels are calibrated (the 024 must be in its calibration mode).
    virtual void BeforeCalibration() {}
    // An error box with Abort and Retry that returns on Retry; Abort ends the step through
    // LastErr without a text of its own.
    void AbortOrRetry(const QString& text);

    // The wall clock the device's clock is set from (tests replace it).
    std::function<QDateTime()> FClock = [] { return ScaledNow(QDateTime::currentDateTime()); };

    IBootLoaderFace* FBootLoaderFace = nullptr;
    bool FStatistics = false;

private:
    std::unique_ptr<TFirmwareProgrammer> makeProgrammer(QObject* receiver);

    std::unique_ptr<TFirmwareProgrammer> programmer_;
    std::unique_ptr<brenmo::StatisticsDatabase> statistics_;
};

} // namespace brenmo::zeb
