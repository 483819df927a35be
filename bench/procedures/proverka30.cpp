/*
 * Runs the bench check of an 03x board step by step, judges it and fills the protocol workbook.
 * The caller drives the steps separately: operator entries, input and temperature checks, EEPROM
 * and clock tests, then calibration through RunCheck. Each step awaits the board or a bench module
 * and leaves its findings in R_, from which the two verdicts are computed. The analysing steps
 * rely on the starting ones, because they compare the board's readings with references stored
 * earlier in the same channel records. BeforeReport copies R_ under a mutex, and ExportReport
 * works only from that copy.
 */
#include "bench/procedures/proverka30.h"

#include "bench/comm/modbus_manager.h"
#include "bench/core/bench_ini.h"
#include "bench/core/debug_out.h"
#include "bench/core/last_err.h"
#include "bench/core/procedure_clock.h"
#include "bench/core/text_routines.h"
#include "bench/devices/nork30.h"
#include "bench/modules/gix.h"
#include "bench/modules/grx.h"
#include "bench/procedures/calibration_frames.h"
#include "platform/qt/dialog_service.h"
#include "platform/spreadsheet.h"

#include <QElapsedTimer>

#include <cmath>

namespace brenmo::zeb {

namespace {

const QString kCurrentSection = QStringLiteral("Current");
const QString kProverkaSection = QStringLiteral("Proverka");
const QString kClockToleranceKey = QStringLiteral("ClockTolerance");

// [Current] key stems, in the order of TCurrent.
constexpr std::array<const char*, TProverka30::kCurrents> kCurrentKeys = {"Active", "RS232", "AD",
                                                                          "EEPROM", "Idle", "Modem"};
constexpr int kDefaultCurrentLimit = 10000; // µA

// Hz for channels 1, 2 and 3, indexed by channel - 1, so the array must cover kChannels. The
// values lie 10 Hz apart and the pass limit is 1 Hz, so two swapped inputs fail as well.
constexpr std::array<double, 3> kReferenceFrequency = {40, 50, 60};

// Resistance (Ohm) and quartz (Hz) a board may have.
constexpr int kOporResMin = 100;
constexpr int kOporResMax = 600;
// With the spread below, entries from 32748 to 32788 Hz are accepted, both ends included.
constexpr int kQuartzNominal = 32768;
constexpr int kQuartzSpread = 20;

constexpr int kArchiveAttempts = 10;
// Time allowed for one clearing attempt; CheckArchiveArea makes up to kArchiveAttempts of them
// before it gives up.
constexpr int kArchiveClearSeconds = 15;

const QString kNotMeasuredCurrent = QStringLiteral("не измерялся");

// Joins the key stem and the limit name: current 0 with "MIN" gives "ActiveMIN". Reading and
// writing both use it, so the keys cannot drift apart.
QString EntryKey(int current, const char* limit)
{
    return QString::fromLatin1(kCurrentKeys[std::size_t(current)]) + QString::fromLatin1(limit);
}

std::string Utf8(const QString& text)
{
    return text.toStdString();
}

} // namespace

// Marks the procedure as running for the lifetime of a step, which is what Stop tests. Steps nest,
// for example CheckEEPROM calls CheckTime, so only the scope that found the flag down lowers it
// again. The destructor does this on an exception too.
class TProverka30::TRunningScope {
public:
    // outermost_ is taken from the flag before the body raises it; the other way round, no scope
    // would ever lower it.
    explicit TRunningScope(TProverka30& work) : work_(work), outermost_(!work.FRunning) { work_.FRunning = true; }
    ~TRunningScope()
    {
        if (outermost_)
            work_.FRunning = false;
    }
    TRunningScope(const TRunningScope&) = delete;
    TRunningScope& operator=(const TRunningScope&) = delete;

private:
    TProverka30& work_;
    bool outermost_;
};

// ---- construction ------------------------------------------------------------------------------

TProverka30::TProverka30(SpreadsheetFactory factory)
    : TBaseWork(std::move(factory)), grx2_(std::make_unique<TGRX>())
{
    // The second resistance module needs a gate of its own, because WaitSecondGRX awaits its
    // answers apart from those of the first.
    Gates().Wire(*grx2_);
    ReadCurrentLimits();
    ResetResults();
}

// Reports are ended first, since the report thread reads members of this object. The address of
// the second module is kept as the key for removing its gate; the module is already destroyed by
// then, so Drop must not dereference it.
TProverka30::~TProverka30()
{
    EndReports();
    const TGRX* second = grx2_.get();
    grx2_.reset();
    Gates().Drop(second);
    WriteCurrentLimits();
}

// The ini file holds whole microamperes and the fields hold milliamperes: the default 10000
// becomes 10.0 mA, so a current without entries is accepted from -10 to 10 mA. The clock tolerance
// is read here too, in seconds, but WriteCurrentLimits does not write it back.
void TProverka30::ReadCurrentLimits()
{
    const TBenchIni ini;
    for (int c = 0; c < kCurrents; ++c) {
        FCurrentMin[std::size_t(c)] = ini.ReadInteger(kCurrentSection, EntryKey(c, "MIN"), -kDefaultCurrentLimit) / 1000.0;
        FCurrentMax[std::size_t(c)] = ini.ReadInteger(kCurrentSection, EntryKey(c, "MAX"), kDefaultCurrentLimit) / 1000.0;
    }
    FClockTolerance = ini.ReadInteger(kProverkaSection, kClockToleranceKey, kDefaultClockTolerance);
}

// Called from the destructor, where an escaping exception would terminate the program, so a failed
// save is only logged.
void TProverka30::WriteCurrentLimits() const
{
    try {
        TBenchIni ini;
        for (int c = 0; c < kCurrents; ++c) {
            // Rounding rather than truncating keeps a limit stable over load and save: 0.29 mA
            // times 1000 may come out just below 290 and would otherwise lose a microampere.
            ini.WriteInteger(kCurrentSection, EntryKey(c, "MIN"), int(std::lround(FCurrentMin[std::size_t(c)] * 1000)));
            ini.WriteInteger(kCurrentSection, EntryKey(c, "MAX"), int(std::lround(FCurrentMax[std::size_t(c)] * 1000)));
        }
    } catch (const std::exception& e) {
        DebugOut(std::string("TProverka30 - [Current] not saved: ") + e.what());
    }
}

// Turns a channel number 1..kChannels into an array index, so channel 3 gives 2. It relies on
// Raise not returning, as a wrong number would otherwise reach the arrays.
std::size_t TProverka30::index(int channel)
{
    if (channel < 1 || channel > kChannels)
        LastErr.Raise(QStringLiteral("TProverka30 - wrong channel %1").arg(channel));
    return std::size_t(channel - 1);
}

// The selected device is tested on each call, so no device and a device of another type both end
// in the same error instead of a bad pointer.
TNORK30& TProverka30::Board() const
{
    auto* board = dynamic_cast<TNORK30*>(FDevice);
    if (!board)
        LastErr.Raise("TProverka30 - no 03x board selected");
    return *board;
}

// ---- the operator's entries --------------------------------------------------------------------

void TProverka30::SetOporRes(const QString& text)
{
    // The text and the out-of-range mark are stored before the error is raised, so a refused value
    // such as 650 still appears in the report as entered. Both 100 and 600 are accepted.
    const double ohm = StrToFloatAny(text);
    R_.oporResText = text;
    R_.oporResOut = ohm < kOporResMin || ohm > kOporResMax;
    if (R_.oporResOut)
        LastErr.Raise(QString::asprintf(" Опорное сопротивление может принимать значения от %d до %d Ом.", kOporResMin,
                                        kOporResMax));
}

void TProverka30::SetQuartzFreq(const QString& text)
{
    const double hz = StrToFloatAny(text);
    R_.quartzText = text;
    // The limit is inclusive: 32788 is 20 Hz off and passes, 32789 is refused.
    R_.quartzOut = std::fabs(hz - kQuartzNominal) > kQuartzSpread;
    if (R_.quartzOut)
        LastErr.Raise(QString::asprintf("Частота кварца может принимать значения от %d до %d Гц.",
                                        kQuartzNominal - kQuartzSpread, kQuartzNominal + kQuartzSpread));
}

void TProverka30::SetCurrent(TCurrent current, const QString& text)
{
    // The entry is marked and its text kept even if the value is refused below; the report shows
    // both, and the out-of-range flag then fails the verdict.
    R_.currentEntered[current] = true;
    const double mA = StrToFloatAny(text);
    R_.currentText[current] = text;
    // Each current keeps its own flag: a later current in range must not hide an earlier failure.
    R_.currentOut[current] = mA < FCurrentMin[current] || mA > FCurrentMax[current];
    if (R_.currentOut[current])
        LastErr.Raise(QString::asprintf("Ток потребления может принимать значения от %f до %f мА.", FCurrentMin[current],
                                        FCurrentMax[current]));
}

bool TProverka30::CurrentOutOfRange() const
{
    for (bool out : R_.currentOut)
        if (out)
            return true;
    return false;
}

void TProverka30::SetContrastError(std::uint8_t value)
{
    R_.contrastError = value;
    R_.contrastDone = true;
}

void TProverka30::SetModeError(std::uint8_t value)
{
    R_.modeError = value;
    R_.modeDone = true;
}

// Builds the key list from the bits of R_.faultyKeys, which must therefore be set before this
// call. Bit 0 is the first name, so a mask of 5 (bits 0 and 2) gives "ES EN ". The old list is
// cleared first, so a repeated check does not append to it.
void TProverka30::SetKeyboardError(std::uint8_t value)
{
    static constexpr std::array<const char*, 6> kKeys = {"ES ", "U ", "EN ", "L ", "D ", "R "};
    R_.keyboardError = value;
    R_.faultyKeysText.clear();
    for (std::size_t bit = 0; bit < kKeys.size(); ++bit)
        if (R_.faultyKeys & (1u << bit))
            R_.faultyKeysText += QString::fromLatin1(kKeys[bit]);
    R_.keyboardDone = true;
}

// ---- steps -------------------------------------------------------------------------------------

void TProverka30::ResetResults()
{
    // A new board: nothing of the previous one may reach its report or verdict. Only the
    // reference frequencies, which are constants of the check, stay.
    TResults cleared;
    // The report prints these texts as they are, so a value never entered reads as not measured
    // instead of as an empty cell.
    cleared.currentText.fill(kNotMeasuredCurrent);
    cleared.oporResText = QStringLiteral("не измерялось");
    cleared.quartzText = QStringLiteral("не измерялась");
    for (std::size_t c = 0; c < kChannels; ++c)
        cleared.channels[c].Fo = kReferenceFrequency[c];
    R_ = cleared;
    // These two live outside R_ and are copied into it only by BeforeReport, so they need their
    // own reset.
    FRS232Result = 0;
    FRS232Checked = false;
}

void TProverka30::Countdown(int seconds)
{
    FCountdown = seconds;
    WaitConfirmation(wfTimer, QString());
}

// Waits for the board to report the wanted mode, asking the operator after each mismatch. Retry
// repeats the wait and the read without limit; any other answer raises the last error.
void TProverka30::CheckModeChange(int mode, QString& result)
{
    TRunningScope running(*this);
    // The error is recorded first and withdrawn only on success, so an abort, a lost answer or the
    // operator's stop leaves the mode step failed.
    SetModeError(1);
    for (;;) {
        Countdown(4);
        AwaitDevice(Board().ReadOperatingMode());
        // The next timer tick: the answer is taken in before the mode is compared.
        Countdown(1);
        if (Board().GetOperatingMode() == mode) {
            result = QStringLiteral("Успешно");
            SetModeError(0);
            return;
        }
        const auto answer = dialogs().messageBox(nullptr, QStringLiteral("Ошибка смены режима."), QString(),
                                                 DialogService::Icon::Error, DialogService::Abort | DialogService::Retry);
        if (answer != DialogService::Retry)
            LastErr.Raise(std::string_view()); // the last error text again
    }
}

void TProverka30::SetDeviceTimeAndSerial()
{
    TRunningScope running(*this);
    DoLog(QStringLiteral("Установка заводского номера & текущего времени"));
    // One reading of the clock: time and date of the same moment.
    const QDateTime now = FClock();
    FDevice->SetSerial(FZavodNumber);
    FDevice->SetTime(now);
    FDevice->SetDate(now);
    AwaitDevice(FDevice->WriteParam(0, 1));
    DebugOut("Time " + Utf8(FDevice->GetTime().toString(QStringLiteral("dd.MM.yyyy hh:mm:ss"))));
    DebugOut("Date " + Utf8(FDevice->GetDate().toString(QStringLiteral("dd.MM.yyyy hh:mm:ss"))));
    WritePeriod(4);
}

void TProverka30::WritePeriod(int seconds)
{
    FDevice->SetPeriod(seconds);
    AwaitDevice(FDevice->WritePeriod());
}

// Needs both values entered beforehand: after ResetResults the two texts are words, not numbers.
void TProverka30::WriteQuartzAndOporRes()
{
    TRunningScope running(*this);
    DoLog(QStringLiteral("Запись частоты кварца"));
    Board().SetQuartzFreq(StrToFloatAny(R_.quartzText));
    AwaitDevice(Board().WriteQuartzFreq());
    DoLog(QStringLiteral("Запись опорного сопротивления"));
    Board().SetRefResistance(StrToFloatAny(R_.oporResText));
    AwaitDevice(Board().WriteRefResistance());
}

void TProverka30::SetInputMode(std::uint8_t gixLoad, std::uint8_t pulseMode)
{
    TRunningScope running(*this);
    GIX().SetDeviceLoad(gixLoad);
    // The generator's load is confirmed before the channels of the board are started on it.
    WaitConfirmation(wfGIX, QString());
    FDevice->SetPulseMode(pulseMode);
    for (int channel = 1; channel <= kChannels; ++channel) {
        FDevice->SetKp(channel, 1.0);
        AwaitDevice(FDevice->StartConsumption(channel), QStringLiteral("НОР ждем подтверждения..."));
    }
}

// Resets the board, sets a separate reference frequency on each channel and starts the generator.
// The results are read later by AnalyzePulseInputs, which needs the generator still running.
void TProverka30::StartPulseInputCheck()
{
    TRunningScope running(*this);
    DoLog(QStringLiteral("Проверка импульсных входов"));
    AwaitDevice(FDevice->Reset());
    Countdown(4);
    const QString gixText = QStringLiteral("ГИХ  - ждем подтверждения...");
    for (int channel = 1; channel <= kChannels; ++channel)
        GIX().SetFrequency(channel, R_.channels[index(channel)].Fo);
    GIX().SetMode(0);
    for (int channel = 1; channel <= kChannels; ++channel) {
        // Each wait precedes a command: the first covers the mode setting, the next ones the
        // previous channel's start. The wait after the loop covers the last start.
        WaitConfirmation(wfGIX, gixText);
        GIX().SetStarted(channel, true);
    }
    WaitConfirmation(wfGIX, gixText);
    // Gives the board time to measure the new frequencies before they are read.
    Countdown(8);
}

void TProverka30::AnalyzePulseInputs()
{
    TRunningScope running(*this);
    bool all = true;
    for (int channel = 1; channel <= kChannels; ++channel) {
        AwaitDevice(FDevice->ReadStatus(mkFlow, channel), QStringLiteral("НОР считываем измеренные значения..."));
        TChannel& c = R_.channels[index(channel)];
        c.F = FDevice->GetFreq(channel);
        c.dF = std::fabs(c.F - c.Fo);
        // The limit is strict: with Fo = 50, a reading of 50.4 gives dF = 0.4 and passes, while 51
        // gives 1 and fails. The loop goes on after a failure so that the report has figures for
        // all channels.
        c.pulsePassed = c.dF < 1;
        all = all && c.pulsePassed;
        DebugOutFmt("({}) dF = {:f} Fo = {:f} F = {:f}", channel, c.dF, c.Fo, c.F);
    }
    R_.pulsePassed = all;
    GIX().SetStarted(0, false);
    WaitConfirmation(wfGIX, QStringLiteral("ГИХ  - ждем подтверждения..."));
    // Set only after the generator's stop is confirmed, so a check interrupted earlier is not
    // reported as done.
    R_.pulseTested = true;
}

// WaitConfirmation(wfGRX) serves the first module, so the second is awaited on its own gate; the
// operator's stop is then passed on explicitly.
void TProverka30::WaitSecondGRX(const QString& text)
{
    DoMessage(text + QStringLiteral(" ГРХ-2 - ждем подтверждение..."));
    Gates().Of(grx2_.get(), wfGRX).Await();
    if (UserAbort)
        ProcessMessagesChecked();
}

void TProverka30::StartTemperatureCheck()
{
    TRunningScope running(*this);
    const QString title = QStringLiteral("Проверка каналов температуры");
    const QString prefix = title + QStringLiteral(" - ");
    DoLog(title);
    WritePeriod(4);
    for (int channel = 1; channel <= kChannels; ++channel)
        AwaitDevice(FDevice->StartTemperature(channel), prefix + QStringLiteral("подключаем датчики температуры"));
    // Pt500 at 130 °C on both channels of each module.
    GRX().SetSensor(0, 2);
    GRX().SetTemperaturePoint(0, 2);
    GRX().Imitate(0);
    WaitConfirmation(wfGRX, prefix + QStringLiteral("подключаем датчики"));
    // The reference is what the module reports for its resistor, read after the confirmation. The
    // first module feeds channels 1 and 2, the second feeds channel 3 from its first output.
    R_.channels[0].Ro = GRX().GetResistor(1);
    R_.channels[1].Ro = GRX().GetResistor(2);
    grx2_->SetSensor(0, 2);
    grx2_->SetTemperaturePoint(0, 2);
    grx2_->Imitate(0);
    WaitSecondGRX(prefix + QStringLiteral("подключаем датчики 3, 4"));
    R_.channels[2].Ro = grx2_->GetResistor(1);
}

void TProverka30::AnalyzeTemperature()
{
    TRunningScope running(*this);
    // Lets the board complete measuring cycles with the connected resistors, so that the statuses
    // read below do not hold older values.
    WaitDeviceCycles();
    for (int channel = 1; channel <= kChannels; ++channel) {
        AwaitDevice(FDevice->ReadStatus(mkTemperature, channel));
        TChannel& c = R_.channels[index(channel)];
        c.R = FDevice->GetR(channel);
        // Deviation in percent of the reference taken by StartTemperatureCheck: Ro = 750 and R =
        // 735 give -2 and pass, R = 800 gives about 6.7 and fails. The sign is kept for the report
        // and only the limit uses the absolute value.
        c.dR = (c.R / c.Ro - 1) * 100;
        c.temperaturePassed = std::fabs(c.dR) <= 5;
        DebugOutFmt("({}) dR = {:f} Ro = {:f} R = {:f}", channel, c.dR, c.Ro, c.R);
    }
    PrepareForStorage();
}

// Resets the board and reads its EEPROM counters, with a second try if either is not zero. It
// raises nothing when both tries fail: the counters last read stay in the device model for
// CheckCounters to judge.
void TProverka30::ResetCounters()
{
    for (int attempt = 0; attempt < 2; ++attempt) {
        DoLog(QStringLiteral("Сброс накопленных значений и счетчиков"));
        AwaitDevice(FDevice->Reset());
        Countdown(4);
        AwaitDevice(Board().CheckEEPROM());
        if (Board().GetEEPROMTimeoutCount() == 0 && Board().GetEEPROMWriteErrorCount() == 0)
            return;
    }
}

// Sends no request of its own and judges the counters already in the device model, so CheckEEPROM
// of the board must have been awaited just before. The step is marked as tested before the error
// is raised, so the report shows a failure and not a skipped test.
void TProverka30::CheckCounters()
{
    R_.paramTested = true;
    const int timeouts = Board().GetEEPROMTimeoutCount();
    const int writeErrors = Board().GetEEPROMWriteErrorCount();
    R_.paramError = timeouts > 0 || writeErrors > 0;
    if (R_.paramError)
        LastErr.Raise(QStringLiteral("%1 = %2, %3 = %4")
                          .arg(QStringLiteral("Счетчик тайм-аутов ожидания готовности EEPROM"))
                          .arg(timeouts)
                          .arg(QStringLiteral("Счетчик ошибок записи EEPROM"))
                          .arg(writeErrors));
}

// Only a clearing that does not finish in time is retried. Once the archives are cleared, the
// counters decide at once: any timeout or write error fails the test without another attempt.
void TProverka30::CheckArchiveArea()
{
    R_.archiveTested = true;
    R_.archiveError = false;
    DoLog(QStringLiteral("Проверка области EEPROM хранения архивов"));
    for (int attempt = 0; attempt < kArchiveAttempts; ++attempt) {
        AwaitDevice(Board().ClearArchives());
        QElapsedTimer clearing;
        clearing.start();
        const int deadline = ScaledMilliseconds(kArchiveClearSeconds * 1000);
        // Polls the state about every 3 seconds, so an attempt of 15 seconds has room for some
        // five reads.
        while (!Board().ArchivesCleared() && clearing.elapsed() < deadline) {
            Countdown(3);
            AwaitDevice(Board().ReadArchiveState());
        }
        if (!Board().ArchivesCleared())
            continue;
        AwaitDevice(Board().CheckEEPROM());
        R_.archiveError = Board().GetEEPROMTimeoutCount() != 0 || Board().GetEEPROMWriteErrorCount() != 0;
        if (R_.archiveError)
            LastErr.Raise("EEPROM");
        return;
    }
    // An archive that never cleared was never tested good.
    R_.archiveError = true;
    LastErr.Raise("EEPROM");
}

void TProverka30::CheckEEPROM()
{
    TRunningScope running(*this);
    ResetCounters();
    CheckCounters();
    DoLog(QStringLiteral("Установка периода обработки: 360 сек"));
    // The long period applies during the parameter and archive tests; the 4-second period is set
    // again before the clock is checked.
    WritePeriod(360);
    DoLog(QStringLiteral("Проверка области EEPROM хранения параметров"));
    AwaitDevice(Board().InitEEPROM());
    // The initialisation's own errors are counted by the board: read them, or the parameter
    // area would be judged on the counters from before it was written.
    AwaitDevice(Board().CheckEEPROM());
    CheckCounters();
    CheckArchiveArea();
    WritePeriod(4);
    CheckTime();
}

// Reads archives 0 and 2 in turn to keep the board's EEPROM busy. A call made while such a read is
// still awaited returns at once, so the reads never overlap.
void TProverka30::RunEEPROMLoad()
{
    if (loadWaits_ > 0)
        return;
    TRunningScope running(*this);
    // A changed count means EndEEPROMLoad ran during the wait. Without this comparison the loop
    // would go on to request archive 2 after the load had been ended.
    const int ends = loadEnds_;
    for (int archive : {0, 2}) {
        if (loadEnds_ != ends)
            return;
        FDevice->ReadArchive(archive);
        ++loadWaits_;
        try {
            WaitConfirmation(wfManager, QString());
        } catch (...) {
            // The count must fall on an exception too, or later calls would take the load for
            // still running and do nothing.
            --loadWaits_;
            throw;
        }
        --loadWaits_;
    }
}

// The end is counted before any wait is released, so a resumed RunEEPROMLoad already sees it.
// loadWaits_ is not changed here: each released wait lowers it itself.
void TProverka30::EndEEPROMLoad()
{
    ++loadEnds_;
    DropBoardRequests();
    // The dropped reads are never answered: their waits end here.
    for (int open = loadWaits_; open > 0; --open)
        LowerWaitFlag(wfManager);
}

void TProverka30::DropBoardRequests()
{
    if (!FDevice || !FDevice->MBManager())
        return;
    FDevice->MBManager()->FreeAllTasks();
    // E.g. the sensors switched off unawaited just before: its answer is gone with the task.
    Gates().Of(FDevice).UnawaitedCancelled();
}

void TProverka30::CheckTime()
{
    TRunningScope running(*this);
    const QString title = QStringLiteral("Проверка времени - ");
    DoLog(title);
    AwaitDevice(FDevice->ReadParam(0, 1), title + QStringLiteral("считываем данные"));
    // Read after the board's answer has arrived, so the time spent on the exchange does count in
    // the difference.
    const QDateTime now = FClock();
    const QDateTime board = FDevice->GetTime();
    // Positive when the board is ahead. With a tolerance of 5 seconds, -4200 ms passes and 5100 ms
    // fails. Qt gives 0 for an invalid time, which would look like a perfect match, hence the
    // validity test below.
    const qint64 aheadMs = now.msecsTo(board);
    DebugOut("Now " + Utf8(now.toString(QStringLiteral("dd.MM.yyyy hh:mm:ss"))));
    DebugOut("NOR " + Utf8(board.toString(QStringLiteral("dd.MM.yyyy hh:mm:ss"))));
    DebugOutFmt("dTT {:.3f} s", aheadMs / 1000.0);
    // The clock was set from this computer earlier in the run: a board off either way fails.
    R_.clockOK = board.isValid() && std::llabs(aheadMs) <= qint64(FClockTolerance) * 1000;
    R_.timeTested = true;
}

void TProverka30::PrepareForStorage()
{
    DoLog(QStringLiteral("Подготовка к хранению"));
    // Must come before SensorsOff: it frees all queued tasks of the board and would drop that
    // command as well.
    EndEEPROMLoad();
    // Not awaited, but its answer must not end a later wait on the board.
    if (FDevice->SensorsOff())
        Gates().Of(FDevice).SentUnawaited();
}

// Calibrates through the shared frame and then copies the coefficients and the samples of three
// points per channel into R_, so the report does not depend on the frame.
void TProverka30::CalibrateTemper()
{
    DoLog(QStringLiteral("Калибровка каналов температуры"));
    if (!FCalibrateTFrame)
        LastErr.Raise("TProverka30 - no temperature calibration frame");
    TTemperatureCalibrationSetup setup;
    // Two modules are enough for the three channels, so the third place stays empty.
    setup.grx = {&GRX(), grx2_.get(), nullptr};
    setup.device = FDevice;
    setup.sensor = 2;
    setup.w100 = 1;
    setup.deviceID = 0;
    setup.targetGoal = 3;
    setup.check = true;
    FCalibrateTFrame->SetDeviceName(FVersion);
    FCalibrateTFrame->Setup(setup);
    FCalibrateTFrame->Calibrate();
    DoState(TProcedureState{2, std::nullopt});
    for (int channel = 1; channel <= kChannels; ++channel) {
        TChannel& c = R_.channels[index(channel)];
        c.tMul = FDevice->GetTMul(channel);
        c.tAdd = FDevice->GetTAdd(channel);
        for (int point = 0; point < 3; ++point) {
            c.zebVal[std::size_t(point)] = FCalibrateTFrame->GetZEBVal(channel, point);
            c.norSample[std::size_t(point)] = FCalibrateTFrame->GetNORSample(channel, point);
            c.pogr[std::size_t(point)] = FCalibrateTFrame->GetPogr(channel, point);
        }
    }
    // Set last: after a stop or an error above, neither the calibration verdict nor the report
    // treats the partial data as a calibration.
    R_.calibrated = true;
}

void TProverka30::RunCheck()
{
    TRunningScope running(*this);
    // BeforeReport lowers this mark after each report, so a calibration run raises it again for
    // its own.
    R_.modeDone = true;
    CalibrateTemper();
    PrepareForStorage();
    ComputeCalibrationVerdict();
}

// Does nothing unless a step is running. The calibration frame is stopped before the base class,
// as it runs its own sequence inside RunCheck.
void TProverka30::Stop()
{
    if (!FRunning)
        return;
    if (FCalibrateTFrame)
        FCalibrateTFrame->Stop();
    TBaseWork::Stop();
}

// Combines the channel results, the clock, the pulse test and the current limits. The EEPROM,
// mode, contrast, keyboard and RS232 results do not enter it; they reach the report as separate
// entries.
bool TProverka30::ComputeVerdict()
{
    bool channels = true;
    for (TChannel& c : R_.channels) {
        c.passed = c.temperaturePassed && c.pulsePassed;
        channels = channels && c.passed;
    }
    R_.verdict = channels && R_.clockOK && R_.pulsePassed && !CurrentOutOfRange();
    return R_.verdict;
}

// An uncalibrated board gets a false verdict at once. Otherwise the frame judges each channel, and
// the loop does not stop at a failure, so each channel gets its own mark for the report.
bool TProverka30::ComputeCalibrationVerdict()
{
    R_.calibrationVerdict = R_.calibrated;
    if (!R_.calibrated)
        return false;
    for (int channel = 1; channel <= kChannels; ++channel) {
        TChannel& c = R_.channels[index(channel)];
        c.calibrationPassed = FCalibrateTFrame && FCalibrateTFrame->CheckPogr(channel);
        R_.calibrationVerdict = R_.calibrationVerdict && c.calibrationPassed;
    }
    return R_.calibrationVerdict;
}

// ---- report ------------------------------------------------------------------------------------

void TProverka30::BeforeReport()
{
    // The verdict and the RS232 fields must be brought up to date before the copy, because later
    // changes to R_ do not reach this report.
    ComputeVerdict();
    R_.rs232Checked = FRS232Checked;
    R_.rs232Result = FRS232Result;
    {
        const std::lock_guard lock(reportMutex_);
        reportResults_ = R_;
    }
    // The mode step counts once per report: the next check marks it again.
    R_.modeDone = false;
}

std::filesystem::path TProverka30::ExportReport(TReportSession& session, const TBaseReportData& data)
{
    TResults r;
    {
        // The lock covers only the copy, so the main thread is not held up while the workbook is
        // filled.
        const std::lock_guard lock(reportMutex_);
        r = reportResults_;
    }
    sheet::Workbook& book = session.AddWorkbook(sheet::templatePath("board03x", "protocol.xlt"));
    try {
        ExportWorkPlace(book, data);
        ExportZavodNumber(book, data);
        ExportSOVersion(book, data);
        // Both verdicts go with the calibrated flag, which lets the template tell a failed
        // calibration from one that was not run.
        book.run("EIsReady", {r.verdict, r.calibrationVerdict, r.calibrated});
        ExportName(book, data);
        ExportDate(book, data);
        book.run("EResFreq", {Utf8(r.oporResText), Utf8(r.quartzText), std::string("0.0000")});
        // The value 1 stands for an error in these codes, so it is turned into a pass flag here.
        // The second flag says whether the step ran at all.
        book.run("ERS232", {r.rs232Result != 1, r.rs232Checked});
        book.run("EContrastButtons", {r.contrastError != 1, r.keyboardError != 1, Utf8(r.faultyKeysText),
                                      r.contrastDone, r.keyboardDone});
        book.run("EModeTime", {r.modeError != 1, r.clockOK, r.modeDone, r.timeTested});
        book.run("EEEPROM", {!r.paramError, !r.archiveError, r.paramTested, r.archiveTested});
        book.run("EImpMode", {r.pulsePassed, r.pulseTested});
        DebugOutFmt("ECurrent  CurrentAct = {} CurrentRS232 = {} CurrentAD = {} CurrentEEPROM = {} CurrentIdle = {} "
                    "CurrentModem = {}",
                    Utf8(r.currentText[cActive]), Utf8(r.currentText[cRS232]), Utf8(r.currentText[cAD]),
                    Utf8(r.currentText[cEEPROM]), Utf8(r.currentText[cIdle]), Utf8(r.currentText[cModem]));
        // The argument order is fixed: the texts in TCurrent order, the entered flags in the same
        // order, then the number format. Six currents give 13 arguments.
        std::vector<sheet::Value> currents;
        for (const QString& text : r.currentText)
            currents.emplace_back(Utf8(text));
        for (bool entered : r.currentEntered)
            currents.emplace_back(entered);
        currents.emplace_back(std::string("0.0000"));
        book.run("ECurrent", currents);
        ExportChannels(book, r);
    } catch (...) {
        SaveIncompleteReport(session, data);
    }
    return SaveReport(session, data);
}

// Channel and point numbers passed to the macros start at 1, while the arrays start at 0: point 3
// is read from element 2. Without a calibration only the pulse, resistance and channel results are
// written.
void TProverka30::ExportChannels(sheet::Workbook& book, const TResults& r) const
{
    const std::string format = "0.000000";
    for (std::int64_t ch = 1; ch <= kChannels; ++ch) {
        const TChannel& c = r.channels[std::size_t(ch - 1)];
        book.run("EImp", {c.Fo, c.F, c.dF, std::string("General"), ch});
        book.run("EResT", {c.Ro, c.R, c.dR, format, ch});
        book.run("ECnlTest", {c.passed, ch});
        if (!r.calibrated)
            continue;
        book.run("ECalT", {c.tAdd, c.tMul, format, ch});
        for (std::int64_t point = 1; point <= 3; ++point) {
            const auto p = std::size_t(point - 1);
            book.run("EResCal", {c.zebVal[p], c.norSample[p], c.pogr[p], format, ch, point});
        }
        book.run("ECnlCal", {c.calibrationPassed, ch});
    }
}

} // namespace brenmo::zeb
