/*
 * Checks the PX2 measuring board: pulse and discrete inputs first, then clock, reference
 * resistances, temperature channels and calibration, and finally the report. Verdicts gather in
 * results_. A value outside its limit only sets the failed flag and the run goes on, while an
 * exception from a wait or an exchange normally ends it. Each stage sets its own "checked" mark,
 * which lets the report leave out stages that were not reached. BeforeReport copies results_ under
 * a mutex, and the report thread works from that copy. ProgramController is a separate operation
 * on the programmer unit with its own status polling.
 */
#include "bench/procedures/proverka_px2_primary.h"

#include "bench/comm/modbus_manager.h"
#include "bench/core/bench_ini.h"
#include "bench/core/debug_out.h"
#include "bench/core/last_err.h"
#include "bench/core/text_routines.h"
#include "bench/devices/device_clock.h"
#include "bench/devices/prog.h"
#include "bench/devices/px2_primary.h"
#include "bench/modules/gix.h"
#include "bench/modules/grx.h"
#include "bench/procedures/calibration_frames.h"
#include "platform/statistics/statistics_database.h"

#include <QObject>

#include <cmath>
#include <cstdlib>
#include <exception>
#include <optional>

namespace brenmo::zeb {

namespace {

const QString kProverka = QStringLiteral("Proverka");
const QString kTimes = QStringLiteral("Times");
// readSettings and writeSettings share these key constants, so a saved value is found again at the
// next start. Changing a text makes the value stored under the old key fall back to its default.
const QString kKrSettleKey = QStringLiteral("ПХ-2 (измеритель) время установки (Kr)");
const QString kKrKey = QStringLiteral("ПХ-2 (измеритель) Kr");
const QString kTemperatureSettleKey = QStringLiteral("ПХ-2 (измеритель) время установки (температура)");
const QString kKiSettleKey = QStringLiteral("ПХ-2 (измеритель) время установки (Ki)");
const QString kKiKey = QStringLiteral("ПХ-2 (измеритель) Ki");
const QString kPressureSettleKey = QStringLiteral("ПХ-2 (измеритель) время установки (давление)");

constexpr std::uint8_t kDeviceKind = 13;
constexpr int kParamClock = 0;
constexpr int kParamKr = 19;
constexpr int kDiscreteOn = 0xFFFF;
// The pulse check's generated counts and frequencies of inputs 1 and 2.
constexpr std::array<int, 3> kGenerated{0, 4000, 8000};
// Index 0 is a filler, since inputs count from 1. The pairs are matched: 4000 pulses at 1000 Hz
// and 8000 at 2000 Hz both last 4 s. Change one table without the other and the single waiting
// time computed from input 1 no longer fits input 2.
constexpr std::array<double, 3> kPulseFrequency{0, 1000, 2000};
constexpr double kReferenceFrequency = 60;
// A temperature point passes up to this deviation of the resistance, %.
constexpr double kResistanceLimit = 3;
// Needed because 515 / 500 - 1 times 100 comes out slightly above 3 in double arithmetic, although
// the deviation is exactly 3 %.
constexpr double kLimitRounding = 1e-9;
// The programmer unit's answer "busy, ask again" (Modbus exception 6, as the manager reports it).
constexpr int kDeviceBusy = 8;

std::string Utf8(const QString& text)
{
    return text.toStdString();
}

// Ends FRunning however the run ends.
struct TRunningScope {
    bool& running;
    explicit TRunningScope(bool& flag) : running(flag) { running = true; }
    ~TRunningScope() { running = false; }
};

} // namespace

// One failed point fails the channel. The report asks for this verdict only after all points have
// been measured.
bool TProverkaPX2Primary::TResults::ChannelPassed(int channel) const
{
    for (int p = 1; p <= kPoints; ++p)
        if (!point[std::size_t(p)][std::size_t(channel)])
            return false;
    return true;
}

// ---- construction ------------------------------------------------------------------------------

TProverkaPX2Primary::TProverkaPX2Primary(SpreadsheetFactory factory)
    : TBaseWork(std::move(factory)),
      grx2_(std::make_unique<TGRX>()),
      grx3_(std::make_unique<TGRX>()),
      prog_(std::make_shared<TProg>())
{
    Gates().Wire(*grx2_);
    Gates().Wire(*grx3_);
    Gates().Wire(*prog_);
    // The unit's status reads go through DeviceAnswer like the board's.
    prog_->OnStatusRead = [this, &gate = Gates().Of(prog_.get())](std::uint8_t kind) {
        // The gate is told first, so the answer counts even if the observer called next raises.
        gate.Answered();
        DeviceAnswer(kind);
    };
    // The device must be selected before wireBoard, because Board() casts FDevice and raises when
    // it is not a TPX2Primary.
    SetVersion(kDeviceKind);
    wireBoard();
    readSettings();
    // Nothing is written to it here; a database that cannot be used stops the wizard at once.
    if (TBenchIni().ReadInteger(kProverka, QStringLiteral("Statistics"), 0) != 0)
        statistics_ = std::make_unique<StatisticsDatabase>(statisticsFilePath(StatisticsKind::Boards));
}

TProverkaPX2Primary::~TProverkaPX2Primary()
{
    // Reports are ended before anything else is taken down, as the report thread uses reportMutex_
    // and reportResults_ of this object.
    EndReports();
    // The generator's outputs must not run on after the check; nobody waits for them now.
    try {
        if (GIX().MBManager())
            for (int output = 1; output <= 4; ++output) {
                GIX().SetStarted(output, false);
                Gates().Of(&GIX(), wfGIX).SentUnawaited();
            }
    } catch (const std::exception& e) {
        DebugOut(std::string("TProverkaPX2Primary - outputs not stopped: ") + e.what());
    }
    // The board's handler keeps a reference to a gate, so it is removed before the gates go away.
    // prog_ is held by a shared pointer and could outlive this object, which is why it is unwired
    // too.
    unwireBoard();
    TAnswerGates::Unwire(*prog_);
    prog_->ReleaseQID();
    writeSettings();
}

void TProverkaPX2Primary::readSettings()
{
    const TBenchIni ini;
    rmin_ = ini.ReadInteger(kProverka, QStringLiteral("Rmin"), 499);
    rmax_ = ini.ReadInteger(kProverka, QStringLiteral("Rmax"), 501);
    // The tolerance is read with bounds of 0 to 86400 s, one day. It is not among the values that
    // writeSettings stores.
    clockTolerance_ = ini.ReadIntegerIn(kProverka, QStringLiteral("ClockTolerance"), 0, 86400, kDefaultClockTolerance);
    times_.krSettle = ini.ReadInteger(kTimes, kKrSettleKey, 3);
    times_.kr = ini.ReadInteger(kTimes, kKrKey, 255);
    times_.temperatureSettle = ini.ReadInteger(kTimes, kTemperatureSettleKey, 3);
    times_.kiSettle = ini.ReadInteger(kTimes, kKiSettleKey, 3);
    times_.ki = ini.ReadInteger(kTimes, kKiKey, 255);
    times_.pressureSettle = ini.ReadInteger(kTimes, kPressureSettleKey, 3);
}

void TProverkaPX2Primary::writeSettings()
{
    // This runs from the destructor, where an escaping exception would terminate the program; a
    // failed save is therefore only logged.
    try {
        TBenchIni ini;
        ini.WriteInteger(kProverka, QStringLiteral("Rmin"), rmin_);
        ini.WriteInteger(kProverka, QStringLiteral("Rmax"), rmax_);
        ini.WriteInteger(kTimes, kKrSettleKey, times_.krSettle);
        ini.WriteInteger(kTimes, kKrKey, times_.kr);
        ini.WriteInteger(kTimes, kTemperatureSettleKey, times_.temperatureSettle);
        ini.WriteInteger(kTimes, kKiSettleKey, times_.kiSettle);
        ini.WriteInteger(kTimes, kKiKey, times_.ki);
        ini.WriteInteger(kTimes, kPressureSettleKey, times_.pressureSettle);
    } catch (const std::exception& e) {
        DebugOut(std::string("TProverkaPX2Primary - settings not saved: ") + e.what());
    }
}

// Also covers a missing device: the cast of a null FDevice is null and raises like a wrong type.
// The raise names the selected version.
TPX2Primary& TProverkaPX2Primary::Board() const
{
    auto* board = dynamic_cast<TPX2Primary*>(FDevice);
    if (!board)
        LastErr.Raise(QStringLiteral("Данная версия прибора не поддерживается %1").arg(FVersion));
    return *board;
}

// The system command and the operating mode end with the board's command event.
void TProverkaPX2Primary::wireBoard()
{
    // The gate is looked up once, for the device selected now; the handler does not follow a later
    // change of FDevice.
    Board().OnCommandDone = [&gate = Gates().Of(FDevice)](TNORKBase&, int) { gate.Answered(); };
}

void TProverkaPX2Primary::unwireBoard()
{
    Board().OnCommandDone = nullptr;
}

// ---- settings ----------------------------------------------------------------------------------

bool TProverkaPX2Primary::setOporRes(int index, const QString& text)
{
    // The flag is lowered before the conversion. Should the conversion raise, the earlier text
    // stays in place with its flag down.
    results_.resistorOutOfRange[std::size_t(index)] = false;
    const int ohm = StrToIntTrim(text);
    results_.resistor[std::size_t(index)] = text;
    // Both limits are inside the range: with the defaults 499 and 501 pass and 502 is out. The
    // text is stored either way, so WriteOporRes also sends a value that is out of range.
    const bool out = ohm < rmin_ || ohm > rmax_;
    results_.resistorOutOfRange[std::size_t(index)] = out;
    return out;
}

// Returns a sensor code that rotates with the point and repeats after three: channels 1 to 3 get
// 0, 1, 2 for points 1, 2, 3, the others 1, 2, 0. imitatePoint passes the module's own channel, 1
// or 2, and so gets the first sequence.
std::uint8_t TProverkaPX2Primary::GetRefSensor(int channel, int point)
{
    const bool low = channel >= 1 && channel <= 3;
    switch (point) {
    case 1:
    case 4: return low ? 0 : 1;
    case 2:
    case 5: return low ? 1 : 2;
    case 3:
    case 6: return low ? 2 : 0;
    default: return 1;
    }
}

// Within points 1 to 6 the code depends on the channel alone: a module's channel 1 gets 0 and its
// channel 2 gets 1. Between two points of the check it is therefore the sensor code that changes,
// not this one.
std::uint8_t TProverkaPX2Primary::GetRefPoint(int channel, int point)
{
    if (point < 1 || point > 6)
        return 2;
    switch (channel) {
    case 1:
    case 4: return 0;
    case 2:
    case 5: return 1;
    default: return 2;
    }
}

void TProverkaPX2Primary::DeviceAnswer(std::uint8_t kind)
{
    if (OnDeviceAnswer)
        OnDeviceAnswer(kind);
}

// ---- the run -----------------------------------------------------------------------------------

void TProverkaPX2Primary::clearMeasuredResults()
{
    // The resistor texts and their range flags come from the operator before the run and must
    // survive it. The rest returns to its defaults, so no verdict of the previous board is carried
    // over.
    const auto resistors = results_.resistor;
    const auto outOfRange = results_.resistorOutOfRange;
    results_ = TResults{};
    results_.resistor = resistors;
    results_.resistorOutOfRange = outOfRange;
}

void TProverkaPX2Primary::RunCheck()
{
    TRunningScope running(FRunning);
    clearMeasuredResults();
    // Tested before anything is sent to the board. The old measurements are already gone here, so
    // a refused run leaves none behind.
    if (FZavodNumber.isEmpty())
        LastErr.Raise(QStringLiteral("Не задан серийный номер прибора."));
    TPX2Primary& board = Board();
    AwaitDevice(board.SetOperatingMode(3));
    AwaitDevice(board.SystemCommand(2));
    CheckImpulseInput();
    CheckDiscreteInputs();
    // The pulse and discrete checks ran under other system commands (2, then 1 from
    // CheckImpulseInput). Command 0 and the operating mode are sent before the board is written to
    // and measured.
    AwaitDevice(board.SystemCommand(0));
    AwaitDevice(board.SetOperatingMode(3));
    // Must come before CheckTempAndTime, which ends by comparing the board's clock with the PC's.
    SetDeviceTimeAndSerial();
    WriteOporRes();
    CheckTempAndTime();
    CalibrateTemper();
    StartReport();
}

// The four stop commands are not waited for one by one; the single 1 s pause at the end gives them
// time instead.
void TProverkaPX2Primary::OutputsOff()
{
    for (int output = 1; output <= 4; ++output) {
        GIX().SetStarted(output, false);
        Gates().Of(&GIX(), wfGIX).SentUnawaited();
    }
    FCountdown = 1;
    WaitConfirmation(wfTimer, QString());
}

// Works in two parts: a steady 60 Hz on generator output 3, compared as a frequency, then counted
// trains on the pulse inputs, compared as numbers. The generator is switched from mode 0 to mode 1
// in between, after output 3 has been stopped.
void TProverkaPX2Primary::CheckImpulseInput()
{
    const QString title = QStringLiteral("Проверка генерации импульсов");
    DoLog(title);
    TPX2Primary& board = Board();
    TGIX& gix = GIX();
    OutputsOff();
    AwaitDevice(board.SystemCommand(1), title);

    gix.SetDeviceLoad(1);
    WaitConfirmation(wfGIX, title + QStringLiteral("ГИХ - активный выход"));
    gix.SetMode(0);
    WaitConfirmation(wfGIX, title + QStringLiteral("ГИХ - режим генерации импульсов"));

    results_.Fo = kReferenceFrequency;
    gix.SetFrequency(3, kReferenceFrequency);
    gix.SetStarted(3, true);
    WaitConfirmation(wfGIX, title);
    FCountdown = 3;
    WaitConfirmation(wfTimer, title);
    AwaitDevice(board.ReadStatus(mkFlow, 1), title);
    results_.F = board.GetFreq(1);
    DebugOut(Utf8(board.ClassName()) + ".CheckImpulseInput");
    DebugOut(Utf8(QString::asprintf("Fo = %f, F = %f", results_.Fo, results_.F)));
    // Both limits are exclusive, so with 60 Hz the reading must lie between 48 and 72. A non-zero
    // fuse state fails the check even when the frequency is right, and a reading of 0 gives ratio
    // 0 and fails.
    const double ratio = results_.F / results_.Fo;
    results_.frequency = board.GetFuseState() == 0 && ratio > 0.8 && ratio < 1.2;
    if (!results_.frequency)
        results_.failed = true;
    results_.frequencyChecked = true;

    gix.SetStarted(3, false);
    WaitConfirmation(wfGIX, title);
    gix.SetMode(1);
    WaitConfirmation(wfGIX, title + QStringLiteral("ГИХ - режим генерации импульсов"));
    // Counts and frequencies of both trains are set before the first output is started, so no
    // train begins with settings left from the frequency part.
    for (int input = 1; input <= kPulseInputs; ++input) {
        results_.generated[std::size_t(input)] = kGenerated[std::size_t(input)];
        gix.SetImpNum(input, kGenerated[std::size_t(input)]);
    }
    for (int input = 1; input <= kPulseInputs; ++input)
        gix.SetFrequency(input, kPulseFrequency[std::size_t(input)]);
    for (int input = 1; input <= kPulseInputs; ++input) {
        gix.SetStarted(input, true);
        WaitConfirmation(wfGIX, title + QStringLiteral("ГИХ - запуск генерации"));
    }
    // The longer train ends together with the shorter one; the waiting time covers the rest.
    FCountdown = int(std::lround(kGenerated[1] / gix.GetFrequency(1) + FWaiting));
    WaitConfirmation(wfTimer, title);

    for (int input = 1; input <= kPulseInputs; ++input) {
        AwaitDevice(board.ReadParam(pkPulseInput, input), title + QStringLiteral("считываем данные"));
        const int counted = board.GetImpCounter(input);
        const int generated = results_.generated[std::size_t(input)];
        results_.counted[std::size_t(input)] = counted;
        // One pulse more or less is accepted: of 4000 generated, 3999 to 4001 pass and 4002 fails.
        results_.pulses[std::size_t(input)] = std::abs(counted - generated) < 2;
        DebugOut(Utf8(QString::asprintf("(%d) Imp0 = %d, Imp = %d", input, generated, counted)));
        if (!results_.pulses[std::size_t(input)])
            results_.failed = true;
    }
    results_.pulsesChecked = true;
}

// The caller puts the inputs into the board model first. They are written in one request, the
// board gets 1 s to react, and the outputs are read back for IsOutputSet.
void TProverkaPX2Primary::discreteExchange(const QString& text)
{
    TPX2Primary& board = Board();
    AwaitDevice(board.WriteParam(pkDiscreteInputs, 1), text);
    FCountdown = 1;
    WaitConfirmation(wfTimer, text);
    AwaitDevice(board.ReadParam(pkDiscreteOutputs, 1), text);
}

void TProverkaPX2Primary::CheckDiscreteInputs()
{
    const QString title = QStringLiteral("Проверка дискретных входов");
    DoLog(title);
    TPX2Primary& board = Board();
    auto& result = results_.discrete;
    // Output n is clear while input n is on and set while it is off.
    auto setInputs = [&board](auto on) {
        for (int n = 1; n <= kChannels; ++n)
            board.SetDiscreteInput(n, on(n) ? kDiscreteOn : 0);
    };

    // The first pattern assigns the verdicts and the later ones only AND to them, so a channel
    // that failed once cannot pass again.
    setInputs([](int) { return true; });
    discreteExchange(title);
    for (int n = 1; n <= kChannels; ++n)
        result[std::size_t(n)] = !board.IsOutputSet(n);

    // Inputs 1, 3 and 5 are on here, so outputs 2, 4 and 6 must be set and the others clear.
    setInputs([](int n) { return n % 2 == 1; });
    discreteExchange(title);
    for (int n = 1; n <= kChannels; ++n)
        result[std::size_t(n)] = result[std::size_t(n)] && board.IsOutputSet(n) == (n % 2 == 0);

    // One input at a time finds crossed lines that the two patterns above let through. If outputs
    // 1 and 3 were swapped, both patterns would still look right, but with only input 3 on, output
    // 1 would be clear instead of output 3.
    for (int i = kChannels; i >= 1; --i) {
        setInputs([i](int n) { return n == i; });
        discreteExchange(title);
        for (int n = 1; n <= kChannels; ++n)
            result[std::size_t(n)] = result[std::size_t(n)] && board.IsOutputSet(n) == (n != i);
        if (!result[std::size_t(i)])
            results_.failed = true;
    }
    // An input found wrong after its own turn above (a higher one, or one failed by a later
    // exchange) fails the board too.
    for (int n = 1; n <= kChannels; ++n)
        if (!result[std::size_t(n)])
            results_.failed = true;
    results_.discreteChecked = true;
}

void TProverkaPX2Primary::WriteOporRes()
{
    TPX2Primary& board = Board();
    // Channels 1-2 share R9, 5-6 share R23.
    constexpr std::array<int, kChannels + 1> resistorOf{0, 1, 1, 2, 3, 4, 4};
    // All texts are converted and placed in the model before the first write, so a conversion that
    // raises leaves the board's resistances untouched.
    std::array<int, kResistors + 1> ohm{};
    for (int i = 1; i <= kResistors; ++i)
        ohm[std::size_t(i)] = StrToIntTrim(results_.resistor[std::size_t(i)]);
    // Through the table channels 1 to 6 take entries 1, 1, 2, 3, 4, 4; channel 4, for example,
    // gets the third resistor the operator entered.
    for (int channel = 1; channel <= kChannels; ++channel)
        board.SetRefResistance(channel, ohm[std::size_t(resistorOf[std::size_t(channel)])]);
    const QString title = QStringLiteral("Запись опорных сопротивлений");
    DoLog(title);
    for (int channel = 1; channel <= kChannels; ++channel)
        AwaitDevice(board.WriteParam(pkRefResistance, channel), title);
}

void TProverkaPX2Primary::waitModule(TGRX& module, const QString& text)
{
    if (&module == &GRX())
        WaitConfirmation(wfGRX, text);
    else
        WaitConfirmation(wfGRX, text, &module);
}

// Sets both channels of the three modules for one point and keeps the resistances they report as
// the reference in Ro. Module index k and its channel ch give board channel 2k + ch, so channel 2
// of the second module (k = 1) is board channel 4.
void TProverkaPX2Primary::imitatePoint(int point)
{
    const QString text = QStringLiteral("Проверка каналов температуры - подключаем датчики температуры");
    const std::array<TGRX*, 3> modules{&GRX(), grx2_.get(), grx3_.get()};
    for (std::size_t k = 0; k < modules.size(); ++k) {
        TGRX& module = *modules[k];
        for (int ch = 1; ch <= 2; ++ch) {
            module.SetSensor(ch, GetRefSensor(ch, point));
            module.SetTemperaturePoint(ch, GetRefPoint(ch, point));
            module.Imitate(ch);
            waitModule(module, text);
        }
        for (int ch = 1; ch <= 2; ++ch)
            results_.Ro[std::size_t(point)][2 * k + std::size_t(ch)] = module.GetResistor(ch);
    }
}

// Gives the board the configured Kr for a settling time, puts its own value back and waits again.
// It runs between the switching of the modules and the reading, so both pauses have passed when
// the resistances are read.
void TProverkaPX2Primary::raisedKrCycle()
{
    TPX2Primary& board = Board();
    AwaitDevice(board.ReadParam(kParamKr, 1));
    // Taken right after the read, before SetKr overwrites the model; it is the value that both the
    // normal and the failure path write back.
    const int kept = board.GetKr();
    board.SetKr(times_.kr);
    const bool raisedSent = board.WriteParam(kParamKr, 1);
    try {
        // Waited for inside the try: even when the answer is lost the board may already have taken
        // the new value, so that case needs the write-back too.
        AwaitDevice(raisedSent);
        FCountdown = times_.krSettle;
        WaitConfirmation(wfTimer, QString());
    } catch (...) {
        // Left early (a stop, a failure): the board must not keep the raised Kr. Nobody can
        // wait any more, so the kept value goes out unawaited.
        try {
            board.SetKr(kept);
            if (board.WriteParam(kParamKr, 1))
                Gates().Of(FDevice).SentUnawaited();
        } catch (const std::exception& e) {
            DebugOut(std::string("TProverkaPX2Primary - Kr not restored: ") + e.what());
        }
        throw;
    }
    board.SetKr(kept);
    AwaitDevice(board.WriteParam(kParamKr, 1));
    FCountdown = times_.temperatureSettle;
    WaitConfirmation(wfTimer, QString());
}

void TProverkaPX2Primary::readTemperatures(int point)
{
    TPX2Primary& board = Board();
    const auto p = std::size_t(point);
    for (int channel = 1; channel <= kChannels; ++channel) {
        const auto c = std::size_t(channel);
        AwaitDevice(board.ReadStatus(mkTemperature, channel),
                    QStringLiteral("Проверка каналов температуры - считываем данные"));
        results_.R[p][c] = board.GetR(channel);
        // With a reference of 500 and a reading of 510 this gives 2 %, which passes; 516 gives 3.2
        // % and fails. Readings below the reference count the same way.
        results_.dR[p][c] = std::fabs(results_.R[p][c] / results_.Ro[p][c] - 1) * 100;
        // A deviation of exactly the limit passes, whatever the rounding of the division; NaN
        // (no reference) fails.
        results_.point[p][c] = results_.dR[p][c] <= kResistanceLimit + kLimitRounding;
        if (!results_.point[p][c])
            results_.failed = true;
        DebugOut(Utf8(QString::asprintf("(%d) R = %f Ro =%f dR = %f", channel, results_.R[p][c], results_.Ro[p][c],
                                        results_.dR[p][c])));
    }
    // Holds the last completed point. A run that breaks off earlier leaves it below kPoints, and
    // the report then prints no resistance verdicts.
    results_.temperaturePointsChecked = point;
}

void TProverkaPX2Primary::CheckTempAndTime()
{
    DoLog(QStringLiteral("Проверка каналов температуры & времени"));
    for (int point = 1; point <= kPoints; ++point) {
        imitatePoint(point);
        raisedKrCycle();
        readTemperatures(point);
    }
    for (int output = 1; output <= 4; ++output) {
        GIX().SetStarted(output, false);
        WaitConfirmation(wfGIX, QString());
    }
    checkClock();
}

// The device's clock was set from the PC's at the start of the run: it must still agree with
// it, in either direction.
void TProverkaPX2Primary::checkClock()
{
    AwaitDevice(Board().ReadParam(kParamClock, 1), QStringLiteral("Проверка времени - считываем данные"));
    // The PC time is taken after the answer has arrived, so the duration of the exchange counts
    // towards the difference.
    const QDateTime now = FClock();
    const QDateTime device = ClockDateTime(Board().GetClockRaw());
    const qint64 differenceMs = now.msecsTo(device);
    results_.timeOfCheck = now;
    const QString format = QStringLiteral("dd.MM.yyyy hh:mm:ss");
    DebugOut(Utf8(QStringLiteral("Now %1").arg(now.toString(format))));
    DebugOut(Utf8(QStringLiteral("NOR %1").arg(device.toString(format))));
    DebugOut(Utf8(QStringLiteral("dTT %1").arg(QString::number(double(differenceMs) / 1000, 'f', 3))));
    // Compared in milliseconds: with a tolerance of 10 s a difference of 10 000 ms passes and 10
    // 001 ms fails, whether the board is ahead or behind.
    results_.clock = std::llabs(differenceMs) <= qint64(clockTolerance_) * 1000;
    if (!results_.clock)
        results_.failed = true;
    results_.clockChecked = true;
}

void TProverkaPX2Primary::CalibrateTemper()
{
    DoLog(QStringLiteral("Калибровка каналов температуры"));
    try {
        // A missing frame raises inside the try, so during a run it is treated like a failed
        // calibration: the run continues and every channel fails below. When FRunning is false the
        // handler passes the exception on instead.
        if (!calibrateTFrame_)
            LastErr.Raise(QStringLiteral("TProverkaPX2Primary - no temperature calibration frame"));
        TTemperatureCalibrationSetup setup;
        // Same module order as in imitatePoint, so channels 1 to 6 of the calibration are the
        // channels measured before.
        setup.grx = {&GRX(), grx2_.get(), grx3_.get()};
        setup.device = FDevice;
        setup.sensor = 2;
        setup.w100 = 1;
        setup.deviceID = 1;
        setup.channelA = 1;
        setup.channelB = 6;
        setup.targetGoal = 3;
        setup.check = true;
        calibrateTFrame_->SetDeviceName(FVersion);
        calibrateTFrame_->Setup(setup);
        calibrateTFrame_->Calibrate();
        // Reached only when Calibrate returns without raising; the verdict of each channel below
        // depends on it.
        results_.calibrated = true;
    } catch (const std::exception& e) {
        // A calibration that fails leaves the board uncalibrated and the check goes on; the
        // operator's stop (or the program closing) ends the run.
        if (!FRunning || ApplicationClosing || std::string(e.what()) == kUserAbortText)
            throw;
        DebugOut(std::string("TProverkaPX2Primary.CalibrateTemper - ") + e.what());
        // The board fails uncalibrated below; the operator must learn why from the log.
        DoLog(QString::fromUtf8(e.what()));
    }
    DoState(TProcedureState{2, std::nullopt});
    // The coefficients are stored after a failed calibration too, so they say nothing about
    // success; calibrationCheck does.
    for (int channel = 1; channel <= kChannels; ++channel) {
        const auto c = std::size_t(channel);
        results_.TMul[c] = FDevice->GetTMul(channel);
        results_.TAdd[c] = FDevice->GetTAdd(channel);
        // A board left uncalibrated fails like one outside the limit: the frame's check may
        // still hold the previous board's errors.
        const bool within = calibrateTFrame_ && calibrateTFrame_->CheckPogr(channel);
        results_.calibrationCheck[c] = results_.calibrated && within;
        if (!results_.calibrationCheck[c])
            results_.failed = true;
    }
    results_.calibrationChecked = true;
}

// ---- the programmer unit -----------------------------------------------------------------------

void TProverkaPX2Primary::ProgramController()
{
    TRunningScope running(FRunning);
    const QString title = QStringLiteral("Программирование контроллера");
    DoLog(title);
    const bool sent = prog_->StartProgramming();
    // When nothing was sent there is no answer to wait for, but the status is still requested and
    // decides the outcome.
    if (sent)
        WaitConfirmation(wfDevice, title, prog_.get());
    awaitProgrammerStatus();
    // The unit's status lines are logged on success as well; only a non-zero status then raises,
    // with the same lines joined into one message.
    const QStringList& lines = prog_->GetProgStatusText();
    for (const QString& line : lines)
        DoLog(line);
    if (prog_->GetProgStatus() != 0)
        LastErr.Raise(lines.join(QStringLiteral("\r")));
}

void TProverkaPX2Primary::awaitProgrammerStatus()
{
    TModBusManager* manager = prog_->MBManager();
    if (!manager)
        LastErr.Raise(QStringLiteral("TProg.ReadDeviceStatus FMBM = nil"));
    const int statusReg = prog_->Reg(TRegField::StatusReg).First;
    // The result of the answer to our own status read: a status is only trusted when this read
    // brought it (result 0); a busy unit is asked again, a lost answer fails.
    std::optional<int> answer;
    const QMetaObject::Connection watch =
        QObject::connect(manager, &TModBusManager::OnExchange, [&answer, statusReg](int qid, int result, const QString&) {
            if (qid == statusReg)
                answer = result;
        });
    // Declared after answer and therefore destroyed before it: the connection is cut while the
    // variable its handler refers to still exists, also when a wait raises.
    struct TDisconnect {
        QMetaObject::Connection connection;
        ~TDisconnect() { QObject::disconnect(connection); }
    } disconnect{watch};
    // The loop counts no attempts. It ends with result 0, with a result other than busy, or with
    // an exception from one of the waits; a busy unit is asked again after another 3 s pause.
    for (;;) {
        FCountdown = 3;
        WaitConfirmation(wfTimer, QString());
        // Cleared before each request, so the result of the previous round cannot end the inner
        // wait at once.
        answer.reset();
        prog_->ReadDeviceStatus();
        // Other answers on the line end a manager wait too: wait on until ours has come.
        while (!answer)
            WaitConfirmation(wfManager, QStringLiteral("Программирование контроллера"));
        if (*answer == kDeviceBusy)
            continue;
        if (*answer != 0)
            LastErr.Raise(QStringLiteral("Программатор: %1").arg(MBResultText(*answer)));
        return;
    }
}

// ---- report ------------------------------------------------------------------------------------

void TProverkaPX2Primary::BeforeReport()
{
    // The main thread may start the next run and clear results_ while the report is still being
    // written; the copy keeps that report on its own values.
    std::lock_guard lock(reportMutex_);
    reportResults_ = results_;
}

std::filesystem::path TProverkaPX2Primary::ExportReport(TReportSession& session, const TBaseReportData& data)
{
    TResults r;
    {
        // The lock covers only this second copy, so filling the workbook does not hold up
        // BeforeReport on the main thread.
        std::lock_guard lock(reportMutex_);
        r = reportResults_;
    }
    sheet::Workbook& book = session.AddWorkbook(sheet::templatePath("px2board", "protocol.xlt"));
    try {
        // What the check has not reached stays empty: no verdict of an earlier board or run.
        if (r.frequencyChecked)
            book.run("EFreq", {r.frequency});
        // The "checked" mark is part of the loop condition, so a stage that was not reached makes
        // no macro call at all, rather than a call with false.
        for (int i = 1; i <= kPulseInputs && r.pulsesChecked; ++i)
            book.run("EImp", {r.pulses[std::size_t(i)], std::int64_t(i)});
        for (int i = 1; i <= kChannels && r.temperaturePointsChecked == kPoints; ++i)
            book.run("EResis", {r.ChannelPassed(i), std::int64_t(i)});
        for (int i = 1; i <= kChannels && r.discreteChecked; ++i)
            book.run("EDIO", {r.discrete[std::size_t(i)], std::int64_t(i)});
        for (int i = 1; i <= kChannels && r.calibrationChecked; ++i)
            book.run("EIsCalib", {r.calibrated && r.calibrationCheck[std::size_t(i)], std::int64_t(i)});
        for (int i = 1; i <= kResistors; ++i) {
            // The last argument is true for a value within the limits, the reverse of the stored
            // flag.
            if (!r.resistor[std::size_t(i)].isEmpty()) // not entered
                book.run("EOporRes", {Utf8(r.resistor[std::size_t(i)]), std::int64_t(i), !r.resistorOutOfRange[std::size_t(i)]});
        }
        // Like the frequency, the clock has a single verdict, which is passed only after
        // checkClock has compared the two times.
        if (r.clockChecked)
            book.run("ETime", {r.clock});
        ExportWorkPlace(book, data);
        ExportZavodNumber(book, data);
        ExportSOVersion(book, data);
        ExportName(book, data);
        ExportDate(book, data);
        book.run("EIsTest");
    } catch (...) {
        SaveIncompleteReport(session, data);
    }
    return SaveReport(session, data);
}

} // namespace brenmo::zeb
