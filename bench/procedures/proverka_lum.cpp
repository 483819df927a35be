/*
 * Runs the acceptance check of a LUM device on the bench, as separate steps for the manual pages
 * and as one automatic sequence, RunCheck. Each step sets a bench module, waits for its
 * confirmation, sends the device a request, waits for the answer and stores the reading with its
 * judgement in results_. A reading out of limits only sets flags, so the sequence goes on, while a
 * raised error ends it before the report starts. The entered values and the device version must be
 * in place before RunCheck. The report works from a copy of results_ taken under a mutex.
 */
#include "bench/procedures/proverka_lum.h"

#include "bench/core/bench_ini.h"
#include "bench/core/debug_out.h"
#include "bench/core/last_err.h"
#include "bench/core/procedure_clock.h"
#include "bench/core/text_routines.h"
#include "bench/devices/lum.h"
#include "bench/modules/gix.h"
#include "bench/modules/gkx.h"
#include "bench/modules/grx.h"
#include "platform/app_paths.h"
#include "platform/qt/dialog_service.h"
#include "platform/statistics/statistics_database.h"

#include <QElapsedTimer>

#include <cmath>

namespace brenmo::zeb {

namespace {

const QString kProverka = QStringLiteral("Proverka");

// Limits are compared with a little slack, so a value exactly on the limit (756 m³/h against
// 720 at 5 %) is not failed by the binary form of the quotient.
constexpr double kSlack = 1e-9;

bool Within(double value, double limit)
{
    // NaN and positive infinity fail this comparison, so a quotient that could not be formed
    // counts as out of limits. Callers pass absolute deviations; the limit must be in the same
    // unit, percent in some places and a fraction in checkFlowError.
    return value <= limit + kSlack;
}

// Marks a check as running for as long as one of its operations runs, so the operator's stop
// reaches it; operations nest.
class TRunningScope {
public:
    // The earlier value is saved, not assumed false: when RunCheck calls a step that has its own
    // scope, the end of the inner scope leaves the flag set for the rest of the run. The
    // destructor also restores it when a step leaves by an exception.
    explicit TRunningScope(bool& running) : running_(running), previous_(running) { running_ = true; }
    ~TRunningScope() { running_ = previous_; }
    TRunningScope(const TRunningScope&) = delete;
    TRunningScope& operator=(const TRunningScope&) = delete;

private:
    bool& running_;
    bool previous_;
};

// The log and the workbook values take UTF-8 std::string, while the texts here are QString.
std::string Utf8(const QString& text)
{
    return text.toStdString();
}

const QString kTemperatureTitle = QStringLiteral("Проверка каналов температуры - ");
const QString kReadData = QStringLiteral("считываем данные");

} // namespace

// ---- construction ------------------------------------------------------------------------------

TProverkaLUM::TProverkaLUM(SpreadsheetFactory factory) : TBaseWork(std::move(factory))
{
    const TBenchIni ini;
    FStatistics = ini.ReadInteger(kProverka, QStringLiteral("Statistics"), 0) != 0;
    clockTolerance_ = ini.ReadInteger(kProverka, QStringLiteral("ClockTolerance"), kDefaultClockTolerance);
    // Only a negative setting falls back to the default. Zero is accepted and demands that the two
    // clocks agree to the second.
    if (clockTolerance_ < 0)
        clockTolerance_ = kDefaultClockTolerance;
    // The database is opened only when the Statistics setting is nonzero, so code using
    // statistics_ must allow for its absence.
    if (FStatistics)
        statistics_ = std::make_unique<brenmo::StatisticsDatabase>(brenmo::statisticsFilePath(brenmo::StatisticsKind::Lum));
    // Gives the results their "not tested" state before the first step, since several of the
    // starting values are errors and not zeros.
    ResetResults();
}

TProverkaLUM::~TProverkaLUM()
{
    // The report thread reads this object's copy of the results: it ends before they go.
    EndReports();
}

// Accepts version 9 alone and refuses others before the base class is told, so a refused id leaves
// the channel counts as they were. These counts bound the loops of the check and of the report:
// one temperature, two pressure and one flow channel.
void TProverkaLUM::SetVersion(std::uint8_t versionID)
{
    if (versionID != 9)
        LastErr.Raise("TProverkaLUM.SetVersion");
    TBaseWork::SetVersion(versionID);
    results_.temperatureChannels = 1;
    results_.pressureChannels = 2;
    results_.flowChannels = 1;
}

// Gives the base class's device as a TLUM for the requests only that type has. The cast yields
// null both for no device and for a device of another type, and either raises instead of returning
// a bad reference.
TLUM& TProverkaLUM::Lum() const
{
    auto* lum = dynamic_cast<TLUM*>(FDevice);
    if (!lum)
        LastErr.Raise("TProverkaLUM.SetVersion");
    return *lum;
}

void TProverkaLUM::SetProgrammingFailed(bool value)
{
    // The value is kept here as well as passed on, because it may be set before a programmer
    // exists; ProgramFirmware hands the kept value to the one it creates.
    programmingFailed_ = value;
    if (programmer_)
        programmer_->SetProgrammingFailed(value);
}

// Does nothing unless a step is running, which the running scopes record. The calibration frames
// are told first, as RunCheck may be inside one of their Calibrate calls, then the base class ends
// the procedure's own waits. Either frame may be unset.
void TProverkaLUM::Stop()
{
    if (!FRunning)
        return;
    if (FCalibrateTFrame)
        FCalibrateTFrame->Stop();
    if (FCalibratePFrame)
        FCalibratePFrame->Stop();
    TBaseWork::Stop();
}

// ---- entered values and the manual pages -------------------------------------------------------

void TProverkaLUM::ResetResults()
{
    TLumResults& r = results_;
    // Channels are numbered from 1 and used directly as indexes, so element 0 stays unused and the
    // arrays need kChannels + 1 elements.
    for (int i = 1; i <= TLumResults::kChannels; ++i) {
        r.pulseInputPassed[std::size_t(i)] = false;
        r.frequencyPassed[std::size_t(i)] = false;
        r.resistancePassed[std::size_t(i)] = false;
        r.pulses[std::size_t(i)] = 0;
        r.F[std::size_t(i)] = 0;
        r.Ro[std::size_t(i)] = 0;
    }
    r.failure = false;
    // Most error marks start as errors and the pass marks as false, so a step that is skipped or
    // cut short cannot look passed. The done and tested flags let the report tell an untested item
    // from a failed one.
    r.contrastButtonsError = 1;
    r.currentError = 0;
    r.modeError = 1;
    // The RS-232 outcome is held outside results_, so it has to be reset separately here and is
    // merged into the report's copy in BeforeReport.
    FRS232Result = 1;
    r.eepromCounterError = true;
    r.archiveError = true;
    r.contrastButtonsDone = false;
    r.currentDone = false;
    FRS232Checked = false;
    r.calibrated = false;
    r.activeModeTested = false;
    r.passiveModeTested = false;
    r.clockOK = false;
    r.timeTested = false;
    r.currentText = QStringLiteral("не измерялся");
    r.refResText = QStringLiteral("не измерялось");
    r.quartzText = QStringLiteral("не измерялась");
}

void TProverkaLUM::SetOporRes(const QString& text)
{
    // Entering the reference resistance begins a new set of results: everything gathered so far is
    // dropped, the quartz and current texts included. It must therefore come before the other
    // entries, and the reset takes place even when the text then proves not to be an integer.
    ResetResults();
    StrToIntTrim(text); // raises " '%s' - не целое число"
    results_.refResText = text;
}

void TProverkaLUM::SetQuartzFreq(const QString& text)
{
    const double hz = StrToFloatAny(text);
    results_.quartzText = text;
    // The limits are inclusive: 32788 Hz is accepted and 32788.5 Hz is not. The text and the flag
    // are stored before the error is raised, so a refused value still stays in the results.
    results_.quartzOutOfRange = std::fabs(hz - 32768) > 20;
    if (results_.quartzOutOfRange)
        LastErr.Raise(QString::asprintf("Частота кварца может принимать значения от %d до %d Гц.", 32748, 32788));
}

void TProverkaLUM::SetCurrent(const QString& text)
{
    const double mA = StrToFloatAny(text);
    results_.currentText = text;
    // Both 0 and 20 mA are accepted. As with the quartz entry, the value and its flag are kept
    // even when the entry is refused.
    results_.currentOutOfRange = mA < 0 || mA > 20;
    if (results_.currentOutOfRange)
        LastErr.Raise(QString::asprintf("Ток потребления может принимать значения от %d до %d мА.", 0, 20));
}

void TProverkaLUM::SetContrastButtonsError(std::uint8_t value)
{
    // A value of 1 means an error and any other value a pass, which is how the report reads it.
    // Setting either outcome marks the item as done.
    results_.contrastButtonsError = value;
    results_.contrastButtonsDone = true;
}

void TProverkaLUM::SetCurrentError(std::uint8_t value)
{
    results_.currentError = value;
    results_.currentDone = true;
}

// Reads the operating mode from the device until it equals the expected one or the operator gives
// up. The result text is written only on success, and modeError stays 1 on every other way out.
void TProverkaLUM::CheckModeChange(int mode, QString& result)
{
    TRunningScope running(FRunning);
    DebugOut("Проверка срабатывания перемычек режима");
    results_.modeError = 1;
    for (;;) {
        // The countdown is set anew before each timer wait, on every pass of the loop, so a retry
        // gives the device the same time as the first attempt.
        FCountdown = 4;
        WaitConfirmation(wfTimer, QString());
        AwaitDevice(Lum().ReadOperatingMode());
        // One more tick of the timer for the answer to settle, as the operator watches it.
        FCountdown = 1;
        WaitConfirmation(wfTimer, QString());
        if (Lum().GetOperatingMode() == mode) {
            result = QStringLiteral("Успешно");
            results_.modeError = 0;
            return;
        }
        // Only Retry repeats the reading; any other answer ends the step as a failure.
        const auto answer = dialogs().messageBox(nullptr, QStringLiteral("Ошибка смены режима."), QStringLiteral("Ошибка"),
                                                 DialogService::Icon::Error, DialogService::Abort | DialogService::Retry);
        // The refusal is the step's failure, with no text: an older error must not come back
        // as its reason.
        if (answer != DialogService::Retry) {
            LastErr.Clear();
            LastErr.Raise("");
        }
    }
}

void TProverkaLUM::readEEPROMCounters()
{
    // One request brings all three counters, and the getters return what its answer left in the
    // device object. The fields keep these values for the error texts, so they show the latest
    // reading only.
    AwaitDevice(Lum().CheckEEPROM());
    eepromTimeouts_ = Lum().GetEEPROMTimeoutCount();
    eepromWriteErrors_ = Lum().GetEEPROMWriteErrorCount();
    eepromReadErrors_ = Lum().GetEEPROMReadErrorCount();
}

// Resets the device and expects the time-out and write error counters to read 0, allowing a second
// attempt. If the first reading gives one time-out and the second gives zeros, the step passes.
void TProverkaLUM::ResetCounters(QString& result)
{
    TRunningScope running(FRunning);
    results_.counterError = 1;
    for (int attempt = 0; attempt < 2; ++attempt) {
        DoLog(QStringLiteral("Сброс счетчиков"));
        AwaitDevice(FDevice->Reset());
        // The device gets four timer counts after the reset before it is asked for its counters.
        FCountdown = 4;
        WaitConfirmation(wfTimer, QString());
        DoLog(QStringLiteral("Проверка обнуление счетчиков"));
        readEEPROMCounters();
        if (eepromTimeouts_ == 0 && eepromWriteErrors_ == 0) {
            results_.counterError = 0;
            result = QStringLiteral("Успешно");
            break;
        }
    }
    // Judges the last reading, whether the loop ended early or used both attempts. The read error
    // counter is fetched too, but has no part in this step.
    results_.eepromCounterError = eepromTimeouts_ > 0 || eepromWriteErrors_ > 0;
    if (results_.eepromCounterError)
        LastErr.Raise(QString::asprintf("%s = %d, %s = %d", "Счетчик тайм-аутов ожидания готовности EEPROM", eepromTimeouts_,
                                        "Счетчик ошибок записи EEPROM", eepromWriteErrors_));
}

void TProverkaLUM::raiseOnEEPROMCounters() const
{
    LastErr.Raise(QString::asprintf("%s = %d, %s = %d, %s = %d", "Счетчик тайм-аутов ожидания готовности EEPROM",
                                    eepromTimeouts_, "Счетчик ошибок записи EEPROM", eepromWriteErrors_,
                                    "Счетчик ошибок чтения параметров из EEPROM при рестарте", eepromReadErrors_));
}

void TProverkaLUM::CheckEEPROMCounters(int stage, QString& result)
{
    TRunningScope running(FRunning);
    // Set before the first request, so a time-out or a stop during the step leaves the parameters
    // marked as failed.
    results_.eepromParamError = 1;
    if (stage == 0) {
        DoLog(QStringLiteral("Инициализация параметров"));
        AwaitDevice(Lum().InitEEPROM());
        FCountdown = 5;
        WaitConfirmation(wfTimer, QString());
    }
    DoLog(QStringLiteral("Проверка счетчиков ошибок EEPROM"));
    readEEPROMCounters();
    // Stage 0 has just initialised the parameters, so a read error of the last restart says
    // nothing of this EEPROM; stage 1 judges all three counters. Any counter the stage judges
    // fails it, and the operator sees them all.
    const bool passed = eepromTimeouts_ == 0 && eepromWriteErrors_ == 0 && (stage == 0 || eepromReadErrors_ == 0);
    // For example, counters of 0 time-outs, 0 write errors and 2 read errors pass at stage 0 and
    // raise at stage 1.
    if (!passed)
        raiseOnEEPROMCounters();
    results_.eepromParamError = 0;
    result = QStringLiteral("Успешно");
}

void TProverkaLUM::ProgramFirmware()
{
    TFirmwareHooks hooks;
    // The hooks hold a pointer to this object, so the programmer must not outlive it; keeping it
    // in a member ensures that. The member also lets SetProgrammingFailed reach the programmer
    // after this call.
    hooks.DoLog = [this](const QString& text) { DoLog(text); };
    hooks.DoMessage = [this](const QString& text) { DoMessage(text); };
    programmer_ = std::make_unique<TFirmwareProgrammer>(kFirmwareShortForm, std::move(hooks), FWindowHandle,
                                                        TBenchIni().Path(), paths::programDir());
    programmer_->SetProgrammingFailed(programmingFailed_);
    programmer_->ProgramFirmware(QString::fromUtf8(kProjectKey), QString::fromUtf8(kLumDeviceStepTitle));
}

// ---- the automatic check -----------------------------------------------------------------------

void TProverkaLUM::RunCheck()
{
    // The order matters. The clock is set before checkClock compares it, and the short period is
    // written before the measurements and replaced at the end by prepareForStorage. With pribor
    // set, the quartz and resistance values are not written, and both calibrations and the flow
    // error check are added.
    TRunningScope running(FRunning);
    checkEEPROMArchive();
    SetDeviceTimeAndSerial();
    if (!results_.pribor)
        writeQuartzAndRefResistance();
    // The 4 s period stays in force for all the measuring steps below, several of which wait for
    // whole device cycles before reading.
    writePeriod(4);
    checkFreqTempTime();
    checkPressureChannels();
    checkPulseInputModes();
    checkPulseInput();
    if (results_.pribor) {
        calibrateTemper();
        calibratePressure();
        checkFlowError();
    }
    prepareForStorage();
    StartReport();
}

// Clears the archives, up to ten times, and then requires all three EEPROM counters to be zero.
// Nonzero counters raise at once. If the archives never report cleared, the method returns
// normally with archiveError still true, so the run goes on and the report shows the error.
void TProverkaLUM::checkEEPROMArchive()
{
    // An archive that never reports cleared is an archive error: the area cannot be trusted.
    results_.archiveError = true;
    DoLog(QStringLiteral("Проверка области EEPROM хранения архивов"));
    for (int attempt = 0; attempt < 10; ++attempt) {
        AwaitDevice(Lum().ClearArchives());
        // 15 s of procedure time (tests run it scaled).
        QElapsedTimer elapsed;
        elapsed.start();
        // ArchivesCleared is tested before each wait, so a clearing that is already reported costs
        // no pause. Otherwise the state is asked for again after every three timer counts until
        // the time limit passes.
        while (!Lum().ArchivesCleared() && elapsed.elapsed() < ScaledMilliseconds(15000)) {
            FCountdown = 3;
            WaitConfirmation(wfTimer, QString());
            AwaitDevice(Lum().ReadArchiveState());
        }
        if (!Lum().ArchivesCleared())
            continue;
        // The counters are read only after a confirmed clearing, so they cover the writes that the
        // clearing caused.
        readEEPROMCounters();
        results_.archiveError = eepromTimeouts_ != 0 || eepromWriteErrors_ != 0 || eepromReadErrors_ != 0;
        if (results_.archiveError)
            LastErr.Raise("EEPROM");
        return;
    }
}

void TProverkaLUM::writeQuartzAndRefResistance()
{
    DoLog(QStringLiteral("Запись частоты кварца"));
    // The stored texts are converted again here, so both must have been entered: after
    // ResetResults they hold a phrase that is not a number.
    Lum().SetQuartzFreq(StrToFloatAny(results_.quartzText));
    AwaitDevice(Lum().WriteQuartzFreq());
    DoLog(QStringLiteral("Запись опорного сопротивления"));
    Lum().SetRefResistance(StrToFloatAny(results_.refResText));
    AwaitDevice(Lum().WriteRefResistance());
}

void TProverkaLUM::writePeriod(int seconds)
{
    // The setter only prepares the value; the device has it once the awaited write is answered.
    FDevice->SetPeriod(seconds);
    AwaitDevice(FDevice->WritePeriod());
}

void TProverkaLUM::checkFreqTempTime()
{
    DoLog(QStringLiteral("Проверка частоты & каналов температуры & времени"));
    const QString frequencyText = QStringLiteral("Проверка частоты - запуск генерации");
    // Frequency and mode are set and confirmed before the start, so generation begins with the
    // intended settings.
    GIX().SetFrequency(0, kFo);
    GIX().SetMode(0);
    WaitConfirmation(wfGIX, frequencyText);
    GIX().SetStarted(0, true);
    WaitConfirmation(wfGIX, frequencyText);

    const QString sensorsText = kTemperatureTitle + QStringLiteral("подключаем датчики температуры");
    GRX().SetSensor(0, 2);
    GRX().SetTemperaturePoint(0, 2);
    GRX().Imitate(0);
    WaitConfirmation(wfGRX, sensorsText);
    // The reference resistances are taken from the module after it confirms the imitation, so the
    // device is compared with what the module reports and not with a nominal value.
    results_.Ro[1] = GRX().GetResistor(1);
    results_.Ro[2] = GRX().GetResistor(2);
    for (int p = 1; p <= results_.temperatureChannels; ++p)
        AwaitDevice(FDevice->StartTemperature(p), sensorsText);

    // The imitated sensors and the generator run for FWaiting timer counts before the first
    // reading is taken.
    FCountdown = FWaiting;
    WaitConfirmation(wfTimer, kTemperatureTitle);
    for (int p = 1; p <= results_.flowChannels; ++p)
        checkFrequencyAndResistance(p, kTemperatureTitle + kReadData);
    // Stops the generator channels one at a time, each with its own confirmation, so that the
    // pulse checks begin with the generation off.
    for (int i = 1; i <= 4; ++i) {
        GIX().SetStarted(i, false);
        WaitConfirmation(wfGIX, QString());
    }
    checkClock();
}

void TProverkaLUM::checkFrequencyAndResistance(int p, const QString& text)
{
    TLumResults& r = results_;
    const auto i = std::size_t(p);
    // Each ReadStatus must be answered before its getters are used: status 4 brings the resistance
    // and status 5 the frequency.
    AwaitDevice(FDevice->ReadStatus(4, p), text);
    r.R[i] = FDevice->GetR(p);
    DebugOut(Utf8(QString::asprintf("Ro[%d] = %f R[%d] = %f", p, r.Ro[i], p, r.R[i])));
    // Relative deviation in percent, with a limit of 5: for Ro = 100, a reading of 104 gives 4 and
    // passes, while 106 gives 6 and fails. A zero reference gives infinity, which fails instead of
    // dividing by zero.
    r.dR[i] = r.Ro[i] != 0 ? std::fabs(r.R[i] / r.Ro[i] - 1) * 100 : INFINITY;
    r.resistancePassed[i] = Within(r.dR[i], 5);
    AwaitDevice(FDevice->ReadStatus(5, p), text);
    r.F[i] = FDevice->GetFreq(p);
    DebugOut(Utf8(QString::asprintf("Fo = %f F[%d] = %f", kFo, p, r.F[i])));
    // The frequency is judged much more loosely than the resistance: a reading of 0.85 kFo
    // deviates by 15 % and is within the limit of 20.
    r.dF[i] = std::fabs(r.F[i] / kFo - 1) * 100;
    r.frequencyPassed[i] = Within(r.dF[i], 20);
    // The flag is only ever raised here, so a later good channel does not hide an earlier bad one.
    if (!r.resistancePassed[i] || !r.frequencyPassed[i])
        r.failure = true;
}

void TProverkaLUM::checkClock()
{
    AwaitDevice(FDevice->ReadParam(0, 1), QStringLiteral("Проверка времени - ") + kReadData);
    // The computer's time is taken after the answer has arrived, so the wait for the answer does
    // not count as a clock error.
    const QDateTime pc = FClock();
    const QDateTime device = FDevice->GetTime();
    // Positive when the device is ahead. With a tolerance of 10, a device 8 s behind gives -8 and
    // passes. Qt returns 0 here for an invalid time, which would look like perfect agreement, so
    // the validity test below is needed.
    const qint64 difference = pc.secsTo(device);
    DebugOut(Utf8(QStringLiteral("Now %1").arg(pc.toString(QStringLiteral("dd.MM.yyyy hh:mm:ss")))));
    DebugOut(Utf8(QStringLiteral("NOR %1").arg(device.toString(QStringLiteral("dd.MM.yyyy hh:mm:ss")))));
    DebugOut(Utf8(QStringLiteral("dTT %1").arg(difference)));
    // The clock was set from the PC at the start of the run: it may differ by the tolerance
    // either way, not by a day ahead or any time behind.
    results_.clockOK = device.isValid() && std::llabs(difference) <= clockTolerance_;
    results_.timeTested = true;
}

double TProverkaLUM::GetRefCurrent(int channel, int point)
{
    // The second row is the first one shifted by a point, so the two channels never carry the same
    // current at once. At point 1 they get 1 and 19 mA, and a reading taken from the wrong channel
    // would be 18 mA off. A channel or point outside the table gives 0.
    static constexpr double kCurrents[2][6] = {{1, 4, 8, 12, 16, 19}, {19, 1, 4, 8, 12, 16}};
    if (channel < 1 || channel > 2 || point < 1 || point > 6)
        return 0;
    return kCurrents[channel - 1][point - 1];
}

void TProverkaLUM::checkPressureChannels()
{
    DoLog(QStringLiteral("Проверка каналов давления"));
    TLumResults& r = results_;
    for (int p = 1; p <= r.pressureChannels; ++p) {
        FDevice->SetMinCur(p, 0);
        FDevice->SetMaxCur(p, 1);
        AwaitDevice(FDevice->StartPressure(p));
    }
    const QString readText = QStringLiteral("Проверка каналов давления - ") + kReadData;
    for (int q = 1; q <= TLumResults::kPressurePoints; ++q) {
        for (int k = 1; k <= 2; ++k) {
            // Both channels get their currents and confirm them before either is read, since the
            // device is read once for each point and channel.
            GKX().SetCurrent(k, GetRefCurrent(k, q));
            GKX().WriteCurrent(k);
            WaitConfirmation(wfGKX, QString());
        }
        // Lets the device complete its measuring cycles at the new currents; an earlier reading
        // could still belong to the previous point.
        WaitDeviceCycles();
        for (int p = 1; p <= r.pressureChannels; ++p) {
            AwaitDevice(FDevice->ReadStatus(6, p), readText);
            const double current = FDevice->GetCurrent(p);
            r.pressureCurrent[std::size_t(q)][std::size_t(p)] = current;
            // The deviation is a percentage of 20 mA, not of the reference, so the limit is 4 mA
            // at every point. With a reference of 8, a reading of 11 gives 15 and passes, while
            // 12.5 gives 22.5 and fails.
            const bool passed = Within(std::fabs(current - GetRefCurrent(p, q)) / 20 * 100, 20);
            r.pressurePassed[std::size_t(q)][std::size_t(p)] = passed;
            if (!passed)
                r.failure = true;
        }
        const auto& row = r.pressureCurrent[std::size_t(q)];
        DebugOut(Utf8(QString::asprintf("FI[%d, 1] = %f | FI[%d, 2] = %f | FI[%d, 3] = %f | FI[%d, 4] = %f | FI[%d, 5] = %f", q,
                                        row[1], q, row[2], q, row[3], q, row[4], q, row[5])));
    }
    GKXOff(&GKX());
}

void TProverkaLUM::checkPulseInputModes()
{
    DoLog(QStringLiteral("Проверка активного режима импульсного входа"));
    // The frequency and pulse count must match the constants in runPulseMode, which computes its
    // wait and the expected count from its own copies.
    GIX().SetFrequency(0, 20);
    GIX().SetImpNum(0, 1000);
    DoMessage(QStringLiteral("ГИХ  - задаем импульсную генерацию..."));
    GIX().SetMode(1);
    WaitConfirmation(wfGIX, QStringLiteral("ГИХ  - ждем подтверждения..."));
    // A reset comes before each train because the count must be exactly 1000, and pulses left from
    // earlier work would spoil it.
    AwaitDevice(FDevice->Reset());
    // The device input and the generator output are always given opposite settings: 1 with 0 here,
    // 0 with 1 in the second train.
    results_.activeModePassed = runPulseMode(1, 0, QStringLiteral("ГИХ  - задаем пассивный режим..."));
    results_.activeModeTested = true;
    AwaitDevice(FDevice->Reset());

    DoLog(QStringLiteral("Проверка пассивного режима импульсного входа"));
    results_.passiveModePassed = runPulseMode(0, 1, QStringLiteral("ГИХ  - задаем активный режим..."));
    results_.passiveModeTested = true;
    AwaitDevice(FDevice->Reset());
}

// One train of 1000 pulses at 20 Hz with the device's input in PULSEMODE and the generator's
// output in LOAD; true when every flow channel counted exactly 1000.
bool TProverkaLUM::runPulseMode(std::uint8_t pulseMode, std::uint8_t load, const QString& loadText)
{
    constexpr int kPulses = 1000;
    constexpr int kFrequency = 20;
    TLumResults& r = results_;
    for (int q = 1; q <= r.flowChannels; ++q) {
        // With a factor of 1, the volume read back converts directly to pulses: 1.000 becomes
        // 1000.
        FDevice->SetKp(q, 1.0);
        FDevice->SetPulseMode(pulseMode);
        AwaitDevice(FDevice->StartConsumption(q), QStringLiteral("НОР ждем подтверждения..."));
    }
    DoMessage(loadText);
    GIX().SetDeviceLoad(load);
    WaitConfirmation(wfGIX, QString());
    DoMessage(QStringLiteral("ГИХ  - запускаем генерацию..."));
    GIX().SetStarted(0, true);
    WaitConfirmation(wfGIX, QStringLiteral("ГИХ  - ждем подтверждения..."));
    // 1000 pulses at 20 Hz take 50 s. The device cycles are waited for afterwards, so that the
    // last pulses are in the volume before it is read.
    FCountdown = kPulses / kFrequency;
    WaitConfirmation(wfTimer, QString());
    WaitDeviceCycles();

    bool passed = true;
    for (int q = 1; q <= r.flowChannels; ++q) {
        AwaitDevice(FDevice->ReadStatus(5, q), QStringLiteral("НОР считываем измеренные значения..."));
        // Rounds to the nearest integer: truncation could turn a product such as 999.9999 into 999
        // and fail an exact count.
        const int counted = int(std::lround(FDevice->GetKp(q) * FDevice->GetVolume(q) * 1000));
        DebugOut(Utf8(QString::asprintf("Impo = %d; Imp[%d] = %d", kPulses, q, counted)));
        // The loop does not stop at the first bad channel, so the count of every flow channel
        // still reaches the log.
        passed = passed && counted == kPulses;
    }
    return passed;
}

// Only prepares the generator, pulse mode first and then the output load, confirming each. The
// callers set the frequency beforehand and start the channels themselves.
void TProverkaLUM::startPulseTrains(const QString& title)
{
    GIX().SetMode(1);
    WaitConfirmation(wfGIX, title + QStringLiteral("ГИХ - режим генерации импульсов"));
    GIX().SetDeviceLoad(1);
    WaitConfirmation(wfGIX, title + QStringLiteral("ГИХ - активный выход"));
}

void TProverkaLUM::checkPulseInput()
{
    const QString title = QStringLiteral("Проверка импульсного входа - ");
    DoLog(QStringLiteral("Проверка импульсного входа"));
    TLumResults& r = results_;
    AwaitDevice(FDevice->Reset());
    GIX().SetFrequency(0, 100);
    startPulseTrains(title);
    // Each flow channel would get its own train length, 1000, 950, 900 and so on, so that counts
    // from crossed channels differ.
    for (int q = 1; q <= r.flowChannels; ++q)
        GIX().SetImpNum(q, 1000 - 50 * (q - 1));
    for (int j = 1; j <= 4; ++j) {
        GIX().SetStarted(j, true);
        WaitConfirmation(wfGIX, title + QStringLiteral("ГИХ - запуск генерации"));
    }
    // The longest train, 1000 pulses at 100 Hz, lasts 10 s.
    FCountdown = 1000 / 100;
    WaitConfirmation(wfTimer, title);
    WaitDeviceCycles();
    for (int q = 1; q <= r.flowChannels; ++q) {
        AwaitDevice(FDevice->ReadStatus(5, q), title + kReadData);
        const int counted = FDevice->GetImpCounter(q);
        // Finds the generator channel that feeds the flow channel: 2 to 4 have their own, 1 and 6
        // share channel 1, and others expect no pulses.
        const int generated = q >= 2 && q <= 4 ? GIX().GetImpNum(q) : q == 1 || q == 6 ? GIX().GetImpNum(1) : 0;
        r.pulses[std::size_t(q)] = counted;
        // One pulse either way is allowed: against 1000 generated, 999 and 1001 pass and 998
        // fails. The mode check above, by contrast, demands the exact count.
        r.pulseInputPassed[std::size_t(q)] = std::abs(counted - generated) < 2;
        DebugOut(Utf8(QString::asprintf("Imp[%d] = %d, imp = %d", q, counted, generated)));
    }
}

void TProverkaLUM::calibrateTemper()
{
    DoLog(QStringLiteral("Калибровка каналов температуры"));
    // The frame is supplied from outside and must be set before the run; without it the step
    // raises before touching the device.
    if (!FCalibrateTFrame)
        LastErr.Raise("TProverkaLUM.CalibrateTemper - нет кадра калибровки температуры");
    TTemperatureCalibrationSetup setup;
    setup.grx = {&GRX(), nullptr, nullptr};
    setup.device = FDevice;
    setup.sensor = 2;
    setup.w100 = 1;
    setup.channelA = 1;
    setup.channelB = results_.temperatureChannels;
    setup.targetGoal = 1;
    setup.check = true;
    FCalibrateTFrame->SetDeviceName(FVersion);
    FCalibrateTFrame->Setup(setup);
    // The frame does the calibration and its check run with the setup given above. Coefficients
    // and points are read only after it returns, as they are its outcome.
    FCalibrateTFrame->Calibrate();
    DoState(TProcedureState{2, std::nullopt});
    TLumResults& r = results_;
    for (int p = 1; p <= r.temperatureChannels; ++p) {
        const auto i = std::size_t(p);
        r.tMul[i] = FDevice->GetTMul(p);
        r.tAdd[i] = FDevice->GetTAdd(p);
        for (int point = 0; point < TLumResults::kCalibrationPoints; ++point) {
            const TCalibrationPoint shown = FCalibrateTFrame->Point(p, point);
            r.grxTemperature[i][std::size_t(point)] = shown.reference;
            // The size of the error without its sign: 70.2 against a reference of 70 is stored as
            // 0.2. The values are only stored for the report and not judged here.
            r.temperatureDifference[i][std::size_t(point)] = std::fabs(shown.device - shown.reference);
        }
        const auto& d = r.temperatureDifference[i];
        DebugOut(Utf8(QString::asprintf("%s.CalibrateTemper %d dT[30] = %g | dT[70] = %g | dT[130] = %g", "TProverkaLUM", p,
                                        d[0], d[1], d[2])));
    }
    r.calibrated = true;
}

void TProverkaLUM::calibratePressure()
{
    DoLog(QStringLiteral("Калибровка каналов давления"));
    if (!FCalibratePFrame)
        LastErr.Raise("TProverkaLUM.CalibratePressure - нет кадра калибровки давления");
    TPressureCalibrationSetup setup;
    setup.gkx = {&GKX(), nullptr};
    setup.device = FDevice;
    setup.channelA = 1;
    setup.channelB = results_.pressureChannels;
    setup.minCurrent = 1;
    setup.maxCurrent = 1;
    setup.maxPressure = 7;
    setup.targetGoal = 2;
    setup.check = true;
    FCalibratePFrame->SetDeviceName(FVersion);
    FCalibratePFrame->Setup(setup);
    FCalibratePFrame->Calibrate();
    DoState(TProcedureState{3, std::nullopt});
    TLumResults& r = results_;
    for (int p = 1; p <= r.pressureChannels; ++p) {
        const auto i = std::size_t(p);
        r.pMul[i] = FDevice->GetPMul(p);
        r.pAdd[i] = FDevice->GetPAdd(p);
        for (int point = 0; point < TLumResults::kCalibrationPoints; ++point)
            r.pressureError[i][std::size_t(point)] = FCalibratePFrame->Point(p, point).error;
        const auto& e = r.pressureError[i];
        DebugOut(Utf8(QString::asprintf("%s.CalibrateTemper %d dP[pp25] = %g | dP[pp50] = %g | dP[pp90] = %g", "TProverkaLUM", p,
                                        e[0], e[1], e[2])));
    }
    r.calibrated = true;
}

void TProverkaLUM::checkFlowError()
{
    const QString heading = QStringLiteral("Проверка относительной погрешности измерения объемного расхода");
    const QString title = heading + QStringLiteral(" - ");
    DoLog(heading);
    TLumResults& r = results_;
    AwaitDevice(FDevice->Reset());
    GIX().SetFrequency(0, 200);
    GIX().SetImpNum(0, 10000);
    startPulseTrains(title);
    for (int j = 1; j <= 4; ++j) {
        GIX().SetStarted(j, true);
        WaitConfirmation(wfGIX, title + QStringLiteral("ГИХ - запуск генерации"));
    }
    // At 200 Hz the 10000 pulses last 50 s and this countdown is 25 s, half of the train, so the
    // wait ends while pulses are still due.
    FCountdown = 10000 / (200 * 2);
    WaitConfirmation(wfTimer, title);
    WaitDeviceCycles();
    for (int q = 1; q <= r.flowChannels; ++q) {
        const auto i = std::size_t(q);
        AwaitDevice(FDevice->ReadStatus(5, q), title + kReadData);
        r.flowRate[i] = FDevice->GetFlowRate(q);
        // A fraction, not a percentage: a deviation of 0.03 is judged against 0.05 but stored as 3
        // for the report.
        const double deviation = std::fabs(r.flowRate[i] / kQo - 1);
        r.flowDeviation[i] = deviation * 100;
        r.flowPassed[i] = Within(deviation, 0.05);
        DebugOut(Utf8(QString::asprintf("Q[%d] = %g, Qo = %d", q, r.flowRate[i], int(kQo))));
    }
}

void TProverkaLUM::prepareForStorage()
{
    DoLog(QStringLiteral("Подготовка к хранению"));
    AwaitDevice(FDevice->SensorsOff());
    // Replaces the 4 s period of the check by one hour. The archives are cleared after this, as
    // the last request of the run, so that records made during the check are dropped.
    writePeriod(3600);
    AwaitDevice(Lum().ClearArchives());
}

// ---- report ------------------------------------------------------------------------------------

void TProverkaLUM::BeforeReport()
{
    // The report is built on another thread, so it gets its own copy under the lock, and results_
    // may change again once this returns. The RS-232 outcome is added here because it is kept
    // outside results_.
    std::lock_guard lock(reportMutex_);
    reportResults_ = results_;
    reportResults_.rs232Result = FRS232Result;
    reportResults_.rs232Done = FRS232Checked;
}

std::filesystem::path TProverkaLUM::ExportReport(TReportSession& session, const TBaseReportData& data)
{
    TLumResults r;
    {
        // The lock covers only the copying; the slow work on the workbook then runs on a local
        // copy without holding up BeforeReport.
        std::lock_guard lock(reportMutex_);
        r = reportResults_;
    }
    // The two templates match the two kinds of run, and exportResults must choose its macros by
    // the same flag.
    const char* file = r.pribor ? "protocolLUMPribor.xlt" : "ProtocolLUM.xlt";
    sheet::Workbook& book = session.AddWorkbook(sheet::templatePath("lum", file));
    try {
        ExportWorkPlace(book, data);
        ExportZavodNumber(book, data);
        ExportSOVersion(book, data);
        ExportName(book, data);
        ExportDate(book, data);
        exportResults(book, r);
    } catch (...) {
        SaveIncompleteReport(session, data);
    }
    return SaveReport(session, data);
}

void TProverkaLUM::exportResults(sheet::Workbook& book, const TLumResults& r) const
{
    using sheet::Value;
    const auto ch = [](int n) { return Value(std::int64_t(n)); };
    // The macros expect true for a pass, so error flags are inverted here, and codes are compared
    // with 1, their error value. The done flags go along where an item may not have been tested.
    book.run("EEEPROM", {!r.eepromCounterError, !r.archiveError});
    book.run("EContrastButtons", {r.contrastButtonsError != 1, r.currentError != 1, r.contrastButtonsDone, r.currentDone});
    // An instrument's report takes the current alone, since its run does not write the quartz
    // frequency and reference resistance.
    if (r.pribor)
        book.run("ECur", {Utf8(r.currentText), std::string("0.0000")});
    else
        book.run("ECurResFreq", {Utf8(r.currentText), Utf8(r.refResText), Utf8(r.quartzText), std::string("0.0000")});
    book.run("ERS232", {r.rs232Result != 1, r.rs232Done});
    book.run("EModeTime", {r.modeError != 1, r.clockOK, true, r.timeTested});
    book.run("EImpMode", {r.activeModePassed, r.passiveModePassed, r.activeModeTested, r.passiveModeTested});
    for (int q = 1; q <= r.flowChannels; ++q) {
        const auto i = std::size_t(q);
        book.run("EImp", {bool(r.pulseInputPassed[i]), ch(q)});
        book.run("EFreq", {bool(r.frequencyPassed[i]), ch(q)});
        if (r.pribor)
            book.run("EdQ", {r.flowDeviation[i], ch(q)});
    }
    for (int p = 1; p <= r.temperatureChannels; ++p) {
        const auto i = std::size_t(p);
        book.run("EResis", {bool(r.resistancePassed[i]), ch(p)});
        if (r.pribor) {
            const auto& t = r.grxTemperature[i];
            const auto& d = r.temperatureDifference[i];
            book.run("ETo", {t[0], t[1], t[2], ch(p)});
            book.run("EdT", {d[0], d[1], d[2], ch(p)});
        }
    }
    for (int p = 1; p <= r.pressureChannels; ++p) {
        // Points and channels are passed to the macro in their numbering from 1, the same as the
        // array indexes.
        for (int point = 1; point <= TLumResults::kPressurePoints; ++point)
            book.run("ECurrent", {bool(r.pressurePassed[std::size_t(point)][std::size_t(p)]), ch(point), ch(p)});
        if (r.pribor) {
            const auto& e = r.pressureError[std::size_t(p)];
            book.run("EdP", {e[0], e[1], e[2], ch(p)});
        }
    }
    book.run("EIsTest");
}

} // namespace brenmo::zeb
