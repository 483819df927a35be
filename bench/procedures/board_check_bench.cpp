/*
 * Runs the bench around a measuring board: the modules numbered 2 and 3 are owned here, number 1
 * comes from the base, and the helpers reach them by number. A step sets a value in the model of a
 * module or of the control board, sends it, and then either waits for the confirmation or reports
 * the send to the gate as unawaited. Pauses take the same wait path: FCountdown is loaded first,
 * then a wfTimer wait follows. Settings are read at construction, and the resistor range is
 * written back at destruction.
 */
#include "bench/procedures/board_check_bench.h"

#include "bench/core/bench_ini.h"
#include "bench/core/debug_out.h"
#include "bench/core/last_err.h"
#include "bench/core/text_routines.h"
#include "bench/devices/device_clock.h"
#include "bench/devices/nork_primary.h"
#include "bench/devices/stend20m.h"
#include "bench/modules/gix.h"
#include "bench/modules/gkx.h"
#include "bench/modules/grx.h"
#include "platform/statistics/statistics_database.h"

#include <cmath>
#include <cstdlib>

namespace brenmo::zeb {

namespace {

const QString kProverka = QStringLiteral("Proverka");

// Parameter kinds of the control board and the board.
constexpr std::uint8_t kTestModeKind = 12;
constexpr std::uint8_t kPinKind = 13;
constexpr std::uint8_t kPE6LatchKind = 15;
constexpr std::uint8_t kCommonParamsKind = 0;

// THIRD is a pointer to the owner, so a kind with only two modules can pass nullptr; 3 is then
// refused like any other unknown number.
template <class Module>
Module& Pick(int n, Module& first, const std::unique_ptr<Module>& second, const std::unique_ptr<Module>* third,
             const char* what)
{
    if (n == 1)
        return first;
    if (n == 2)
        return *second;
    if (n == 3 && third)
        return **third;
    LastErr.RaiseFmt("TBoardCheckBench.{} - no module {}", what, n);
}

QString ClockText(const QDateTime& value)
{
    return value.toString(QStringLiteral("dd.MM.yyyy hh:mm:ss"));
}

} // namespace

TBoardCheckBench::TBoardCheckBench(SpreadsheetFactory factory)
    : TBaseWork(std::move(factory)),
      grx2_(std::make_unique<TGRX>()),
      grx3_(std::make_unique<TGRX>()),
      gix2_(std::make_unique<TGIX>()),
      gkx2_(std::make_unique<TGKX>()),
      stend_(std::make_shared<TStend20m>())
{
    Gates().Wire(*grx2_);
    Gates().Wire(*grx3_);
    Gates().Wire(*gix2_);
    Gates().Wire(*gkx2_);
    WireModel(*stend_);
    const TBenchIni ini;
    FRmin = ini.ReadInteger(kProverka, QStringLiteral("Rmin"), kDefaultRmin);
    FRmax = ini.ReadInteger(kProverka, QStringLiteral("Rmax"), kDefaultRmax);
    FStatistics = ini.ReadInteger(kProverka, QStringLiteral("Statistics"), 0) != 0;
    FClockTolerance = ini.ReadInteger(kProverka, QStringLiteral("ClockTolerance"), kDefaultClockTolerance);
    if (FStatistics)
        statistics_ = std::make_unique<StatisticsDatabase>(statisticsFilePath(StatisticsKind::Boards));
}

TBoardCheckBench::~TBoardCheckBench()
{
    EndReports();
    TAnswerGates::Unwire(*stend_);
    // An exception leaving a destructor would end the program, so a failed settings write becomes
    // a debug line. Statistics and ClockTolerance are only read, never written back here.
    try {
        TBenchIni ini;
        ini.WriteInteger(kProverka, QStringLiteral("Rmin"), FRmin);
        ini.WriteInteger(kProverka, QStringLiteral("Rmax"), FRmax);
    } catch (const std::exception& e) {
        DebugOut(std::string("TBoardCheckBench - [Proverka] not saved: ") + e.what());
    }
}

// ---- the bench ----------------------------------------------------------------------------------

TGRX& TBoardCheckBench::GRX(int n) const
{
    return Pick(n, TBaseWork::GRX(), grx2_, &grx3_, "GRX");
}

TGIX& TBoardCheckBench::GIX(int n) const
{
    // The template argument is spelled out because Module cannot be deduced from a nullptr passed
    // as THIRD.
    return Pick<TGIX>(n, TBaseWork::GIX(), gix2_, nullptr, "GIX");
}

TGKX& TBoardCheckBench::GKX(int n) const
{
    return Pick<TGKX>(n, TBaseWork::GKX(), gkx2_, nullptr, "GKX");
}

TNORKPrimary& TBoardCheckBench::Board() const
{
    // The cast gives null both for a device of another type and for no device at all, so the one
    // test below covers both.
    auto* board = dynamic_cast<TNORKPrimary*>(FDevice);
    if (!board)
        LastErr.Raise("TBoardCheckBench - the device is no measuring board");
    return *board;
}

void TBoardCheckBench::WaitGRX(int n, const QString& text)
{
    WaitConfirmation(wfGRX, text, &GRX(n));
}

void TBoardCheckBench::WaitGIX(int n, const QString& text)
{
    WaitConfirmation(wfGIX, text, &GIX(n));
}

void TBoardCheckBench::WaitGKX(int n, const QString& text)
{
    WaitConfirmation(wfGKX, text, &GKX(n));
}

void TBoardCheckBench::WaitStend(const QString& text)
{
    WaitConfirmation(wfDevice, text, stend_.get());
}

// ---- reference resistors ------------------------------------------------------------------------

void TBoardCheckBench::SetOporRes(int index, const QString& text)
{
    TOporRes& resistor = FOporRes[std::size_t(index)];
    const int ohm = StrToIntTrim(text); // raises before anything changes
    resistor.text = text;
    // Both bounds are allowed: with the default range, 499 and 501 pass while 498 and 502 are
    // flagged. The flag is assigned on each entry, so a good value clears an earlier bad one.
    resistor.outOfRange = ohm < FRmin || ohm > FRmax;
    if (resistor.outOfRange)
        LastErr.Raise(QStringLiteral(" Опорное сопротивление может принимать значения от %1 до %2 Ом.").arg(FRmin).arg(FRmax));
}

// A resistor that was not entered has its flag clear and does not count here, so false does not
// mean that all four have been filled in.
bool TBoardCheckBench::AnyOporResOutOfRange() const
{
    for (const TOporRes& resistor : FOporRes)
        if (resistor.outOfRange)
            return true;
    return false;
}

void TBoardCheckBench::WriteOporRes()
{
    // R9 serves channels 1 and 2, R10 channel 3, R22 channel 4, R23 channels 5 and 6.
    constexpr int resistorOfChannel[kChannels] = {0, 0, 1, 2, 3, 3};
    TNORKPrimary& board = Board();
    // All six values are converted and set in the model before the first write, so a text that is
    // no integer raises while the board still holds its old values. Channel 3, for example, reads
    // resistorOfChannel[2] = 1, which is the R10 entry.
    for (int ch = 1; ch <= kChannels; ++ch)
        board.SetRefResistance(ch, StrToIntTrim(FOporRes[std::size_t(resistorOfChannel[ch - 1])].text));
    DoLog(QStringLiteral("Запись опорных сопротивлений"));
    for (int ch = 1; ch <= kChannels; ++ch)
        AwaitDevice(board.WriteParam(pkRefResistance, ch));
}

// Works on the array passed in and touches no member, which lets it run on the report thread. The
// number sent is the resistor's fixed place: if only R22 was entered, there is a single call, with
// 3.
void TBoardCheckBench::ExportOporRes(sheet::Workbook& book, const std::array<TOporRes, 4>& resistors)
{
    for (int i = 0; i < 4; ++i) {
        const TOporRes& r = resistors[std::size_t(i)];
        if (r.text.isEmpty())
            continue;
        book.run("EOporRes", {r.text.toStdString(), std::int64_t(i + 1), !r.outOfRange});
    }
}

// ---- outputs ------------------------------------------------------------------------------------

void TBoardCheckBench::sendGIXOff(TGIX& module)
{
    // Without a manager nothing is sent, so nothing may be reported to the gate either.
    if (!module.MBManager())
        return;
    for (int output = 1; output <= 4; ++output) {
        module.SetStarted(output, false);
        Gates().Of(&module, wfGIX).SentUnawaited();
    }
}

void TBoardCheckBench::sendGKXZero(TGKX& module)
{
    if (!module.MBManager())
        return;
    for (int channel = 1; channel <= 3; ++channel) {
        // WriteCurrent takes only the channel, so the zero has to be in the module's model before
        // the call.
        module.SetCurrent(channel, 0);
        module.WriteCurrent(channel);
        Gates().Of(&module, wfGKX).SentUnawaited();
    }
}

void TBoardCheckBench::ResetOutputs()
{
    sendGIXOff(*gix2_);
    sendGKXZero(*gkx2_);
    FCountdown = 0;
    sendGIXOff(GIX(1));
    sendGKXZero(GKX(1));
}

void TBoardCheckBench::OutputsOff()
{
    sendGKXZero(GKX(1));
    sendGKXZero(*gkx2_);
    sendGIXOff(GIX(1));
    sendGIXOff(*gix2_);
    // Set after the last send and before the wait, so the pause follows all the switching.
    FCountdown = 1;
    WaitConfirmation(wfTimer, QString());
}

void TBoardCheckBench::Stop()
{
    if (!FRunning)
        return;
    // The stop always completes: what cannot be sent is noted, the rest goes on.
    try {
        sendGIXOff(*gix2_);
        sendGKXZero(*gkx2_);
        if (stend_->MBManager()) {
            stend_->SetTestMode(0);
            if (stend_->WriteParam(kTestModeKind, 1))
                Gates().Of(stend_.get()).SentUnawaited();
        }
    } catch (const std::exception& e) {
        DebugOut(std::string("TBoardCheckBench.Stop - ") + e.what());
    }
    // Outside the try, so the base's stop still runs when one of the sends above has thrown and
    // the sends after it were skipped.
    TBaseWork::Stop();
}

// ---- steps --------------------------------------------------------------------------------------

void TBoardCheckBench::WriteTestMode(int testMode)
{
    stend_->SetTestMode(testMode);
    // A false return from WriteParam ends the step without a wait.
    if (stend_->WriteParam(kTestModeKind, 1))
        WaitStend();
}

void TBoardCheckBench::sendPin(bool raised, bool awaited)
{
    stend_->SetPinRaised(raised);
    if (!stend_->WriteParam(kPinKind, 1))
        return;
    if (awaited)
        WaitStend();
    else
        Gates().Of(stend_.get()).SentUnawaited();
}

// Passes in three stages: with the pin raised the board must report a global error, after the
// first pause the latch must read clear, and after the pin is lowered and the second pause the
// error must be gone.
bool TBoardCheckBench::CheckSupplyProtection(std::optional<int> testMode)
{
    DoLog(QStringLiteral("Проверка защиты питания датчиков давления "));
    TNORKPrimary& board = Board();
    // Without a test mode the write below sends whatever mode the model already holds.
    if (testMode)
        stend_->SetTestMode(*testMode);
    if (stend_->WriteParam(kTestModeKind, 1))
        WaitStend();
    // From here the sensor supply is shorted until the pin is lowered again: every way out
    // lowers it, an error or the operator's stop included (then without waiting, as no wait
    // may follow an abort).
    try {
        sendPin(true, true);
        AwaitDevice(board.ReadParam(pkGlobalErrors, 1));
        bool tripped = board.HasGlobalError();
        // With no error reported there is nothing to watch, so the pause and the latch read are
        // skipped; the pin is still lowered below before false is returned.
        if (tripped) {
            FCountdown = 60;
            WaitConfirmation(wfTimer, QString());
            if (stend_->ReadParam(kPE6LatchKind, 1))
                WaitStend();
            tripped = !stend_->IsPE6Latched();
        }
        // Still inside the try: if this awaited lowering fails, the handler sends it once more
        // without waiting. The return that follows comes after the pin is down, so it needs no
        // cleanup.
        sendPin(false, true);
        if (!tripped)
            return false;
    } catch (...) {
        // The inner try keeps a failed lowering from replacing the first exception; the rethrow
        // below passes on the one that ended the check.
        try {
            sendPin(false, false);
        } catch (const std::exception& e) {
            DebugOut(std::string("TBoardCheckBench.CheckSupplyProtection - pin not lowered: ") + e.what());
        }
        throw;
    }
    FCountdown = 90;
    WaitConfirmation(wfTimer, QString());
    AwaitDevice(board.ReadParam(pkGlobalErrors, 1));
    return !board.HasGlobalError();
}

// Each command is awaited before the next goes out, so the control board enters TESTMODE only
// after the board has been reset and put into its operating mode.
void TBoardCheckBench::ResetToSetupMode(std::uint8_t operatingMode, int testMode)
{
    TNORKPrimary& board = Board();
    AwaitDevice(board.SystemCommand(0), QStringLiteral("Сброс"));
    AwaitDevice(board.SetOperatingMode(operatingMode), QStringLiteral("Режим - настройка"));
    WriteTestMode(0);
    WriteTestMode(testMode);
}

bool TBoardCheckBench::CheckClock()
{
    const QString prefix = QStringLiteral("Проверка времени - ");
    AwaitDevice(FDevice->ReadParam(kCommonParamsKind, 1), prefix + QStringLiteral("считываем данные"));
    // Taken after the read has been answered, so the time spent waiting for the answer does not
    // count as clock error.
    const QDateTime now = FClock();
    const QDateTime device = FDevice->GetTime();
    // Both are naive wall-clock values; the board was set from this clock earlier in the run,
    // so it may be off by the run's drift only, ahead or behind.
    const qint64 difference = now.secsTo(device);
    DebugOut(QStringLiteral("Now %1").arg(ClockText(now)).toStdString());
    DebugOut(QStringLiteral("NOR %1").arg(ClockText(device)).toStdString());
    DebugOut(QStringLiteral("dTT %1").arg(difference).toStdString());
    // The difference is positive when the board is ahead and negative when it is behind, hence the
    // absolute value. With a tolerance of 10, a board 10 seconds behind passes and one 11 seconds
    // behind fails.
    return std::llabs(difference) <= FClockTolerance;
}

int TBoardCheckBench::PulseWaitSeconds() const
{
    // The pulses take 0.5 s. A settling time of 3 gives 3.5 and rounds to 4, while 4 gives 4.5 and
    // also rounds to 4.
    return int(std::nearbyint(1000.0 / 2000.0 + FWaiting));
}

} // namespace brenmo::zeb
