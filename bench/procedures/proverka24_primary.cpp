/*
 * Runs the bench check of a 024 measuring board and gathers everything it finds in one results
 * record, FResults. RunCheck brings the board into measuring mode and then takes the steps in a
 * fixed order; each one drives the signal modules, waits for the answers, and stores readings,
 * pass flags and a mark of how far it got. A reading out of tolerance is recorded and the run goes
 * on, while an exception ends the run before the verdict and the report. BeforeReport copies the
 * results and reference resistors under a mutex, and ExportReport fills the workbook from that
 * copy alone. Diagnoze stands apart from this sequence: it sets the modules for one reference
 * point and returns without waiting.
 */
#include "bench/procedures/proverka24_primary.h"

#include "bench/core/bench_ini.h"
#include "bench/core/debug_out.h"
#include "bench/core/last_err.h"
#include "bench/devices/nork24_primary.h"
#include "bench/devices/prog.h"
#include "bench/modules/gix.h"
#include "bench/modules/gkx.h"
#include "bench/modules/grx.h"
#include "bench/procedures/controller_programming.h"

#include <cmath>
#include <cstdlib>

namespace brenmo::zeb {

namespace {

const QString kTimesSection = QStringLiteral("Times");
// Common start of the setting names in the section: readTimes and writeTimes append a suffix to
// it, so the suffixes in both must stay identical, leading space included.
const QString kTimesDevice = QStringLiteral("НОРК-024 (измеритель)");

constexpr std::uint8_t kKrKind = 19;
constexpr std::uint8_t kKiKind = 20;
// The parameter EnterMeasuringMode reads to learn the operating mode the board has reached.
constexpr std::uint8_t kModeKind = 24;
// The operating mode the board reports back. It equals kTestMode in number, but that one is the
// value written to request the mode, so the two are not interchangeable.
constexpr int kMeasuringMode = 3;
constexpr int kTestMode = 3;
// How many times the mode is read before EnterMeasuringMode gives up.
constexpr int kModeReads = 3;

// Sources of pulse inputs 7-9 beyond the six channels: the second GIX's outputs 2-4.
constexpr int kExtraInputFirst = 7;

// The reference entry of board channel CH at point P: each point shifts the entries by one
// channel, point 1 giving channel ch entry ch.
int RotatedIndex(int channel, int point)
{
    // In C++ the remainder of a negative number is negative, so 6 is added before the second
    // remainder. Channel 1 at point 3 gives -2, then 4, and so entry 5. The result stays within 1
    // to 6.
    return ((channel - point) % 6 + 6) % 6 + 1;
}

// Raises when the value lies outside first..last, both ends allowed. The table functions call it
// before they index, because their arrays have no bounds check of their own.
void CheckRange(int value, int first, int last, const char* what)
{
    if (value < first || value > last)
        LastErr.RaiseFmt("TProverka24Primary.{} - {} out of range", what, value);
}

// The GIX and output that feed board pulse input INPUT (1..9).
std::pair<int, int> PulseSource(int input)
{
    // Inputs 1 to 6 follow the common channel wiring table, which is indexed from 0.
    if (input <= TBoardCheckBench::kChannels) {
        const TChannelSources& s = TBoardCheckBench::kWiring[std::size_t(input - 1)];
        return {s.gix, s.gixOutput};
    }
    // Inputs 7, 8 and 9 become indexes 0, 1 and 2. A larger input would run past the table, so
    // callers keep to kPulseInputs.
    return {2, TBoardCheckBench::kExtraInputOutputs[std::size_t(input - kExtraInputFirst)]};
}

// Expects an absolute deviation: a negative one of any size would pass. The limit itself still
// passes.
bool Within(double deviation, double limit)
{
    // A reading that is no number passes nothing.
    return std::isfinite(deviation) && deviation <= limit;
}

} // namespace

// ---- construction -------------------------------------------------------------------------------

TProverka24Primary::TProverka24Primary(SpreadsheetFactory factory)
    : TBoardCheckBench(std::move(factory)), prog_(std::make_shared<TProg>())
{
    // Lets waits on the programming unit's model be ended by its answers, as ProgramController
    // needs. The destructor undoes it with Unwire.
    WireModel(*prog_);
    readTimes();
}

TProverka24Primary::~TProverka24Primary()
{
    // Ended here rather than in the base destructor: by then the ExportReport override and the
    // copied results it reads would already be gone.
    EndReports();
    // The bench is left without signals on the board.
    try {
        // May raise, and an exception leaving a destructor ends the program, so a failure is only
        // logged and the remaining clean-up still runs.
        OutputsOff();
    } catch (const std::exception& e) {
        DebugOut(std::string("TProverka24Primary - outputs not switched off: ") + e.what());
    }
    // prog_ is a shared pointer, so the model can outlive this object and must not stay wired to
    // its gates.
    TAnswerGates::Unwire(*prog_);
    writeTimes();
}

// Each present value of FTimes is passed as the fallback, so a setting missing from the ini file
// leaves the default in place.
void TProverka24Primary::readTimes()
{
    const TBenchIni ini;
    auto read = [&](const char* suffix, int fallback) {
        return ini.ReadInteger(kTimesSection, kTimesDevice + QString::fromUtf8(suffix), fallback);
    };
    FTimes.krHold = read(" время установки (Kr)", FTimes.krHold);
    FTimes.kr = read(" Kr", FTimes.kr);
    FTimes.temperatureSettle = read(" время установки (температура)", FTimes.temperatureSettle);
    FTimes.kiHold = read(" время установки (Ki)", FTimes.kiHold);
    FTimes.ki = read(" Ki", FTimes.ki);
    FTimes.pressureSettle = read(" время установки (давление)", FTimes.pressureSettle);
}

// Called from the destructor, hence the catch around everything, opening the ini included. Since
// all six values are written, settings that were missing at the start appear in the file with the
// values used.
void TProverka24Primary::writeTimes() const
{
    try {
        TBenchIni ini;
        auto write = [&](const char* suffix, int value) {
            ini.WriteInteger(kTimesSection, kTimesDevice + QString::fromUtf8(suffix), value);
        };
        write(" время установки (Kr)", FTimes.krHold);
        write(" Kr", FTimes.kr);
        write(" время установки (температура)", FTimes.temperatureSettle);
        write(" время установки (Ki)", FTimes.kiHold);
        write(" Ki", FTimes.ki);
        write(" время установки (давление)", FTimes.pressureSettle);
    } catch (const std::exception& e) {
        DebugOut(std::string("TProverka24Primary - [Times] not saved: ") + e.what());
    }
}

// ---- tables -------------------------------------------------------------------------------------

double TProverka24Primary::GetRefCurrent(int channel, int point)
{
    // Both arguments are checked first because the entry is an array index. Channel 2 at point 1
    // takes entry 2, 4 mA; at point 2 it takes entry 1, 1 mA. Over the six points a channel meets
    // each of the six currents once.
    CheckRange(channel, 1, 6, "GetRefCurrent");
    CheckRange(point, 1, 6, "GetRefCurrent");
    constexpr double milliamperes[] = {1, 4, 8, 12, 16, 20};
    return milliamperes[RotatedIndex(channel, point) - 1];
}

double TProverka24Primary::GetRefFrequency(int channel, int point)
{
    CheckRange(channel, 1, 6, "GetRefFrequency");
    CheckRange(point, 1, 6, "GetRefFrequency");
    // Gives 200 to 1200 in steps of 200: channel 3 at point 5 has entry 5, so 1000.
    return 200.0 * RotatedIndex(channel, point);
}

std::uint8_t TProverka24Primary::GetRefSensor(int channel, int point)
{
    CheckRange(channel, 1, 6, "GetRefSensor");
    CheckRange(point, 1, 6, "GetRefSensor");
    // Rows: points 1 and 4, 2 and 5, 3 and 6; columns: channels 1-3, 4-6.
    constexpr std::uint8_t codes[3][2] = {{0, 1}, {1, 2}, {2, 0}};
    // Points 4 to 6 repeat points 1 to 3. Channel 5 at point 3 reads row 2, column 1, which is
    // code 0.
    return codes[(point - 1) % 3][channel <= 3 ? 0 : 1];
}

std::uint8_t TProverka24Primary::GetRefPoint(int channel, int point)
{
    CheckRange(channel, 1, 6, "GetRefPoint");
    CheckRange(point, 1, 6, "GetRefPoint");
    // The result depends on the channel alone: channels 1, 2, 3 give 0, 1, 2 and channels 4, 5, 6
    // repeat them. The point is still held to its range like in the other tables.
    return std::uint8_t((channel - 1) % 3);
}

int TProverka24Primary::PulseCount(int input)
{
    CheckRange(input, 1, kPulseInputs, "PulseCount");
    // Inputs 1 and 6 must keep the same count because one generator output feeds both. The other
    // counts differ by at least 50, far beyond the tolerance of one pulse, so an input that
    // received another output's signal fails.
    constexpr int counts[kPulseInputs] = {1000, 950, 900, 850, 800, 1000, 750, 700, 650};
    return counts[input - 1];
}

// ---- steps --------------------------------------------------------------------------------------

void TProverka24Primary::Countdown(int seconds, const QString& text)
{
    // The length of a timer wait travels in this member, so it has to be set before the wait
    // begins.
    FCountdown = seconds;
    WaitConfirmation(wfTimer, text);
}

void TProverka24Primary::ProgramController()
{
    // The poll has no limit of its own: the operator's stop must reach it.
    FRunning = true;
    // The programming sequence itself lives in ProgramControllerThroughUnit; these callbacks lend
    // it the bench's log, waits and countdown, so it can be stopped like any other step.
    const TControllerProgrammingSteps steps{
        [this](const QString& line) { DoLog(line); },
        [this](bool sent) {
            // Without a sent command no answer would come to end the wait, so it is skipped.
            if (sent)
                WaitConfirmation(wfDevice, QString(), prog_.get());
        },
        [this](int seconds) { Countdown(seconds); },
        [this] { WaitConfirmation(wfManager, QString()); },
    };
    // FRunning has to drop on both ways out, or the bench would still count as running after a
    // failure.
    try {
        ProgramControllerThroughUnit(*prog_, steps);
    } catch (...) {
        FRunning = false;
        throw;
    }
    FRunning = false;
}

// The order matters: supply protection and pulses are checked in modes of their own, with a reset
// after each, and the time, serial number and reference resistors are written only after the last
// reset, just before the measurements that follow.
void TProverka24Primary::RunCheck()
{
    FRunning = true;
    // Nothing of an earlier board may show up under this board's serial.
    FResults = TProverka24Results{};
    try {
        // Tested before anything is sent to the board. The results are already cleared by then, so
        // a refused run does not keep the previous board's values either.
        if (FZavodNumber.isEmpty())
            LastErr.Raise("Не задан серийный номер прибора.");
        EnterMeasuringMode();
        FResults.supplyProtectionPass = CheckSupplyProtection(kTestMode);
        FResults.supplyProtectionChecked = true;
        ResetToSetupMode(kMeasuringMode, kTestMode);
        CheckPulseInput();
        DoLog(QStringLiteral("Сброс"));
        ResetToSetupMode(kMeasuringMode, kTestMode);
        SetDeviceTimeAndSerial();
        WriteOporRes();
        CheckFreqTempTime();
        CheckPressureChannels();
    } catch (...) {
        // Verdict and StartReport are skipped on this path, so a run that was stopped or failed
        // produces no report from here.
        FRunning = false;
        throw;
    }
    FRunning = false;
    // Has to precede StartReport, so that the results handed to the report already hold this
    // board's verdict.
    Verdict();
    StartReport();
}

void TProverka24Primary::EnterMeasuringMode()
{
    // Test mode is cleared first, so the request that follows starts from a known state whatever
    // the board was left in.
    WriteTestMode(0);
    WriteTestMode(kTestMode);
    TNORKPrimary& board = Board();
    bool reached = false;
    // The board may need time to change over, so the mode is read up to three times and the loop
    // ends at the first match.
    for (int read = 0; read < kModeReads && !reached; ++read) {
        AwaitDevice(board.ReadParam(kModeKind, 1));
        reached = board.GetOperatingMode() == kMeasuringMode;
    }
    if (!reached)
        LastErr.Raise("Не удалось задать режим работы");
    // Test mode stays on while this command and the five seconds after it run, and is cleared only
    // then.
    AwaitDevice(board.SystemCommand(2));
    Countdown(5);
    WriteTestMode(0);
}

void TProverka24Primary::CheckPulseInput()
{
    const QString title = QStringLiteral("Проверка импульсного входа");
    const QString p = title + QStringLiteral(" - ");
    DoLog(title);
    TNORKPrimary& board = Board();
    AwaitDevice(board.SystemCommand(1), p + QStringLiteral("задаем режим"));
    // Both generators are fully set up, each request confirmed, before any output starts.
    for (int n = 1; n <= 2; ++n) {
        GIX(n).SetFrequency(0, kCheckFrequency);
        GIX(n).SetMode(1);
        WaitGIX(n, p + QStringLiteral("ГИХ - режим генерации импульсов"));
        GIX(n).SetDeviceLoad(1);
        WaitGIX(n, p + QStringLiteral("ГИХ - активный выход"));
    }
    // Input 6 shares its output with input 1: the output carries input 1's count.
    for (int input = kPulseInputs; input >= 1; --input) {
        const auto [gix, output] = PulseSource(input);
        GIX(gix).SetImpNum(output, PulseCount(input));
        FResults.generatedPulses[std::size_t(input - 1)] = PulseCount(input);
    }
    for (int n = 1; n <= 2; ++n)
        for (int output = 1; output <= 4; ++output) {
            // Outputs are started one at a time, each waiting for its module's answer before the
            // next request.
            GIX(n).Start(output);
            WaitGIX(n, p + QStringLiteral("ГИХ - запуск генерации"));
        }
    // The counters are read only after the bursts have had time to finish; an earlier read would
    // catch a partial count and fail a good input.
    Countdown(PulseWaitSeconds(), p);
    for (int input = 1; input <= kPulseInputs; ++input) {
        AwaitDevice(board.ReadParam(pkPulseInput, input), p + QStringLiteral("считываем данные"));
        const int count = board.GetImpCounter(input);
        const std::size_t i = std::size_t(input - 1);
        FResults.devicePulses[i] = count;
        // One pulse more or less is allowed: for 1000 sent, 999 to 1001 pass.
        FResults.pulsePass[i] = std::abs(count - FResults.generatedPulses[i]) < 2;
        DebugOut(QString::asprintf("(%d) %d", input, count).toStdString());
    }
    // Set after the last input is read, so a pass interrupted halfway is not taken for a completed
    // one.
    FResults.pulsesChecked = true;
}

void TProverka24Primary::CheckFreqTempTime()
{
    DoLog(QStringLiteral("Проверка частоты & каналов температуры & времени"));
    // The resistance limits below exist on the 024 model, so another kind of device is refused
    // here instead of being used through a null pointer.
    auto* board = dynamic_cast<TNORK24Primary*>(FDevice);
    if (!board)
        LastErr.Raise("TProverka24Primary - the device is no 024 measuring board");
    board->SetRMin(0);
    board->SetRMax(900);
    AwaitDevice(board->StartTemperature(1));
    // The generators start before the temperature points and are read after them, so the frequency
    // signal has been steady through all those waits by the time it is measured.
    StartFrequencies();
    for (int point = 1; point <= TProverka24Results::kTemperaturePoints; ++point)
        CheckTemperaturePoint(point);
    ReadFrequencies(QStringLiteral("Проверка каналов температуры - "));
    for (int output = 1; output <= 4; ++output)
        for (int n = 1; n <= 2; ++n) {
            GIX(n).Stop(output);
            WaitGIX(n, QString());
        }
    FResults.clockPass = CheckClock();
    FResults.clockChecked = true;
}

void TProverka24Primary::StartFrequencies()
{
    const QString p = QStringLiteral("Проверка частоты - ");
    for (int n = 1; n <= 2; ++n) {
        GIX(n).SetFrequency(0, kCheckFrequency);
        // Mode 0 replaces mode 1, which the pulse check left on both generators.
        GIX(n).SetMode(0);
        WaitGIX(n, p + QStringLiteral("запуск генерации"));
        GIX(n).Start(0);
        WaitGIX(n, p + QStringLiteral("запуск генерации"));
    }
}

void TProverka24Primary::CheckTemperaturePoint(int point)
{
    const QString p = QStringLiteral("Проверка каналов температуры - ");
    // Every module's channel k gets the codes of the table's channel k at this point.
    for (int n = 1; n <= 3; ++n)
        for (int k = 1; k <= 2; ++k) {
            TGRX& grx = GRX(n);
            grx.SetSensor(k, GetRefSensor(k, point));
            grx.SetTemperaturePoint(k, GetRefPoint(k, point));
            grx.Imitate(k);
            WaitGRX(n, p + QStringLiteral("подключаем датчики температуры"));
        }
    const std::size_t r = std::size_t(point - 1);
    for (int ch = 1; ch <= kChannels; ++ch) {
        const TChannelSources& s = kWiring[std::size_t(ch - 1)];
        // The reference is the resistance the module reports for its own channel, found through
        // the wiring table, rather than a nominal figure. It is taken after all modules have been
        // switched to this point.
        FResults.referenceResistance[r][std::size_t(ch - 1)] = GRX(s.grx).GetResistor(s.grxChannel);
    }
    // Must come between switching the sensors and reading the board, otherwise the readings could
    // still carry the previous point.
    HoldFilter(kKrKind, FTimes.kr, FTimes.krHold, FTimes.temperatureSettle);
    for (int ch = 1; ch <= kChannels; ++ch) {
        AwaitDevice(FDevice->ReadStatus(mkTemperature, ch), p + QStringLiteral("считываем данные"));
        const std::size_t c = std::size_t(ch - 1);
        const double measured = FDevice->GetR(ch);
        const double reference = FResults.referenceResistance[r][c];
        FResults.deviceResistance[r][c] = measured;
        // The deviation is relative to the reference, with 5 percent allowed: 104 against 100
        // gives 0.04 and passes, 106 fails. A zero reference yields infinity or no number, and
        // Within rejects both.
        FResults.resistancePass[r][c] = Within(std::fabs(measured / reference - 1), 0.05);
        if (!FResults.resistancePass[r][c])
            FResults.faultFlag = true;
        DebugOut(QString::asprintf("(%d) R = %g Ro =%g", ch, measured, reference).toStdString());
    }
    // Counts finished points; the report loops up to this number and leaves the later ones empty.
    FResults.temperaturePointsChecked = point;
}

void TProverka24Primary::ReadFrequencies(const QString& prefix)
{
    for (int input = 1; input <= kPulseInputs; ++input) {
        // Inputs beyond the six channels are read without a message for the operator, but are
        // judged in the same way.
        const QString text = input <= kChannels ? prefix + QStringLiteral("считываем данные") : QString();
        AwaitDevice(FDevice->ReadStatus(mkFlow, input), text);
        const std::size_t i = std::size_t(input - 1);
        const double f = FDevice->GetFreq(input);
        FResults.deviceFrequency[i] = f;
        // Allows 5 percent either way, so for 2500 roughly 2375 to 2625 passes.
        FResults.frequencyPass[i] = Within(std::fabs(f / kCheckFrequency - 1), 0.05);
        if (!FResults.frequencyPass[i])
            FResults.faultFlag = true;
        if (input <= kChannels)
            DebugOut(QString::asprintf("(%d) f = %g", input, f).toStdString());
    }
    FResults.frequencyChecked = true;
}

void TProverka24Primary::CheckPressureChannels()
{
    DoLog(QStringLiteral("Проверка каналов давления"));
    TNORKPrimary& board = Board();
    // The current limits are common to all channels: channel 1 sets them.
    board.SetMinCur(1, 0);
    board.SetMaxCur(1, 1);
    AwaitDevice(board.StartPressure(1));
    for (int point = 1; point <= TProverka24Results::kPressurePoints; ++point)
        CheckPressurePoint(point);
    // The current outputs are returned to zero once the last point has been read, so the board is
    // not left under the test current.
    for (int n = 1; n <= 2; ++n)
        for (int c = 1; c <= 3; ++c) {
            GKX(n).SetCurrent(c, 0);
            GKX(n).WriteCurrent(c);
            WaitGKX(n, QString());
        }
}

void TProverka24Primary::CheckPressurePoint(int point)
{
    const QString p = QStringLiteral("Проверка каналов давления - ");
    for (int n = 1; n <= 2; ++n)
        for (int c = 1; c <= 3; ++c) {
            // GKX 1 feeds channels 1 to 3 and GKX 2 channels 4 to 6: output 1 of GKX 2 is channel
            // 4, which gets 12 mA at point 1. The comparison below uses the same table with the
            // channel number, so the two must stay in step.
            GKX(n).SetCurrent(c, GetRefCurrent(c + 3 * (n - 1), point));
            GKX(n).WriteCurrent(c);
            WaitGKX(n, QString());
        }
    HoldFilter(kKiKind, FTimes.ki, FTimes.kiHold, FTimes.pressureSettle);
    const std::size_t pt = std::size_t(point - 1);
    for (int ch = 1; ch <= kChannels; ++ch) {
        AwaitDevice(FDevice->ReadStatus(mkPressure, ch), p + QStringLiteral("считываем данные"));
        const std::size_t c = std::size_t(ch - 1);
        const double current = FDevice->GetCurrent(ch);
        FResults.deviceCurrent[pt][c] = current;
        // 20 mA is the span the deviation is judged against.
        FResults.pressurePass[pt][c] = Within(std::fabs(current - GetRefCurrent(ch, point)) / 20, 0.05);
        // Judged against the span, the limit is 1 mA either way at every point: a reference of 4
        // mA accepts about 3 to 5 mA. A limit relative to the reference would be far tighter at
        // the low currents. A miss is noted and the remaining channels are still read.
        if (!FResults.pressurePass[pt][c])
            FResults.faultFlag = true;
    }
    FResults.pressurePointsChecked = point;
    const auto& i = FResults.deviceCurrent[pt];
    DebugOut(QString::asprintf("FI[%d, 1] = %f | FI[%d, 2] = %f | FI[%d, 3] = %f | FI[%d, 4] = %f | FI[%d, 5] = %f | "
                               "FI[%d, 6] = %f | ",
                               point, i[0], point, i[1], point, i[2], point, i[3], point, i[4], point, i[5])
                 .toStdString());
}

// Changes the model only; the board gets the value with the WriteParam that follows. Any kind
// other than kKrKind is taken as Ki.
void TProverka24Primary::SetFilter(std::uint8_t kind, int value)
{
    if (kind == kKrKind)
        FDevice->SetKr(value);
    else
        FDevice->SetKi(value);
}

// Speeds the board through a signal change: it remembers the board's own filter value, runs with a
// temporary one for hold seconds, puts the old one back and lets the reading settle. Callers must
// set the new signal beforehand.
void TProverka24Primary::HoldFilter(std::uint8_t kind, int temporary, int hold, int settle)
{
    // Read from the board each time, since the value to put back later must be the board's own and
    // not what the model happens to hold.
    AwaitDevice(FDevice->ReadParam(kind, 1));
    const int kept = kind == kKrKind ? FDevice->GetKr() : FDevice->GetKi();
    SetFilter(kind, temporary);
    const bool sent = FDevice->WriteParam(kind, 1);
    // From here on the board may hold the temporary filter, so any failure, the operator's stop
    // included, has to pass through the restoring branch.
    try {
        AwaitDevice(sent);
        Countdown(hold);
        SetFilter(kind, kept);
        AwaitDevice(FDevice->WriteParam(kind, 1));
    } catch (...) {
        // No wait may follow an abort: the board's value goes back unawaited.
        try {
            SetFilter(kind, kept);
            // An answer is noted as outstanding only if the write really went out. Without the
            // note, that late answer could end the wait of a later request.
            if (FDevice->WriteParam(kind, 1))
                Gates().Of(FDevice).SentUnawaited();
        } catch (const std::exception& e) {
            DebugOut(std::string("TProverka24Primary - filter not restored: ") + e.what());
        }
        // The first exception is the one passed on; a failed restore is only logged, so it cannot
        // hide why the step ended.
        throw;
    }
    // The settling time runs with the board's own filter back in place, so the readings after it
    // are taken under normal conditions.
    Countdown(settle);
}

void TProverka24Primary::Verdict()
{
    TProverka24Results& r = FResults;
    auto all = [](const auto& passes) {
        for (bool pass : passes)
            if (!pass)
                return false;
        return true;
    };
    // One failed flag is enough to reject the board. All nine pulse and frequency inputs count
    // here, not just the six channels, and the loops below add each resistance and current point.
    bool fit = all(r.pulsePass) && all(r.frequencyPass) && r.clockPass && r.supplyProtectionPass;
    for (const auto& point : r.resistancePass)
        fit = fit && all(point);
    for (const auto& point : r.pressurePass)
        fit = fit && all(point);
    r.boardFit = fit;
}

// ---- fault finding ------------------------------------------------------------------------------

void TProverka24Primary::Diagnoze(std::uint8_t value, int point)
{
    // Nothing waits here; each request sent is noted on its module's gate, so its answer cannot
    // end a later step's wait. A module not bound sends nothing.
    switch (value) {
    case 4:
        for (int n = 1; n <= 3; ++n)
            for (int k = 1; k <= 2; ++k) {
                // Spreads the six table channels over the three modules: GRX 3 with k = 1 is
                // channel 5. CheckTemperaturePoint differs, giving every module the codes of
                // channels 1 and 2.
                const int ch = 2 * (n - 1) + k;
                GRX(n).SetSensor(k, GetRefSensor(ch, point));
                GRX(n).SetTemperaturePoint(k, GetRefPoint(ch, point));
                // The module keeps the values just set, but nothing is sent, so nothing may be
                // noted on its gate: the answer would never arrive.
                if (!GRX(n).MBManager())
                    continue;
                GRX(n).Imitate(k);
                Gates().Of(&GRX(n), wfGRX).SentUnawaited();
            }
        break;
    case 5: {
        // GIX 2 repeats channels 5, 6, 1, 2 on its outputs.
        constexpr int channelOf[2][4] = {{1, 2, 3, 4}, {5, 6, 1, 2}};
        for (int n = 1; n <= 2; ++n)
            for (int output = 1; output <= 4; ++output) {
                // Each output gets its own frequency, unlike in the check. Output 3 of GIX 2
                // stands for channel 1, so at point 1 it is set to 200.
                GIX(n).SetFrequency(output, GetRefFrequency(channelOf[n - 1][output - 1], point));
                if (!GIX(n).MBManager())
                    continue;
                GIX(n).Start(output);
                Gates().Of(&GIX(n), wfGIX).SentUnawaited();
            }
        break;
    }
    case 6:
        for (int n = 1; n <= 2; ++n)
            for (int c = 1; c <= 3; ++c) {
                // Same split of channels over the two modules as in CheckPressurePoint. A point
                // outside 1 to 6 raises in the table function, before this output is written.
                GKX(n).SetCurrent(c, GetRefCurrent(c + 3 * (n - 1), point));
                if (!GKX(n).MBManager())
                    continue;
                GKX(n).WriteCurrent(c);
                Gates().Of(&GKX(n), wfGKX).SentUnawaited();
            }
        break;
    default:
        LastErr.Raise("TProverka20M.Diagnoze AValue = ?");
    }
}

void TProverka24Primary::DeviceAnswer(std::uint8_t kind)
{
    // The base class goes first, so its handling of the answer is complete when the optional
    // callback runs.
    TBoardCheckBench::DeviceAnswer(kind);
    if (OnDeviceAnswer)
        OnDeviceAnswer(kind);
}

// ---- report -------------------------------------------------------------------------------------

void TProverka24Primary::BeforeReport()
{
    // Both copies are made under one lock, so the export cannot pair one board's results with
    // another's resistors.
    std::lock_guard lock(reportMutex_);
    reportResults_ = FResults;
    reportOporRes_ = FOporRes;
}

std::filesystem::path TProverka24Primary::ExportReport(TReportSession& session, const TBaseReportData& data)
{
    TProverka24Results r;
    std::array<TOporRes, 4> oporRes;
    {
        // Held just long enough to copy. Filling the workbook takes much longer and would
        // otherwise block BeforeReport for the next board.
        std::lock_guard lock(reportMutex_);
        r = reportResults_;
        oporRes = reportOporRes_;
    }
    sheet::Workbook& book = session.AddWorkbook(sheet::templatePath("board024", "protocol.xlt"));
    try {
        // What the check has not reached stays empty: no verdict of an earlier board or run.
        for (int ch = 1; ch <= kChannels; ++ch) {
            const std::size_t c = std::size_t(ch - 1);
            if (r.pulsesChecked)
                book.run("EImp", {r.pulsePass[c], std::string("General"), std::int64_t(ch)});
            if (r.frequencyChecked)
                book.run("EFreq", {r.frequencyPass[c], std::string("0.000"), std::int64_t(ch)});
            // The bound is the number of finished points, so with none finished the loop writes
            // nothing. The macro takes the point before the channel.
            for (int point = 1; point <= r.temperaturePointsChecked; ++point)
                book.run("EResis", {r.resistancePass[std::size_t(point - 1)][c], std::string("0.000"),
                                    std::int64_t(point), std::int64_t(ch)});
            for (int point = 1; point <= r.pressurePointsChecked; ++point)
                book.run("ECurrent", {r.pressurePass[std::size_t(point - 1)][c], std::string("0.000"),
                                      std::int64_t(point), std::int64_t(ch)});
        }
        // Inputs 7 to 9 have pulse and frequency results only, which is why they are left out of
        // the channel loop above.
        for (int input = kChannels + 1; input <= kPulseInputs; ++input) {
            const std::size_t i = std::size_t(input - 1);
            if (r.pulsesChecked)
                book.run("EImp", {r.pulsePass[i], std::string("General"), std::int64_t(input)});
            if (r.frequencyChecked)
                book.run("EFreq", {r.frequencyPass[i], std::string("0.000"), std::int64_t(input)});
        }
        // Uses the copied resistors: FOporRes may already belong to the next board.
        ExportOporRes(book, oporRes);
        if (r.clockChecked)
            book.run("ETime", {r.clockPass});
        if (r.supplyProtectionChecked)
            book.run("EPressSen", {r.supplyProtectionPass});
        ExportWorkPlace(book, data);
        ExportZavodNumber(book, data);
        ExportSOVersion(book, data);
        ExportName(book, data);
        ExportDate(book, data);
        book.run("EIsTest", {});
    } catch (...) {
        SaveIncompleteReport(session, data);
    }
    return SaveReport(session, data);
}

} // namespace brenmo::zeb
