/*
 * Checks a 022 measuring board against the signal sources of the bench and reports the outcome.
 * RunCheck takes the steps in a fixed order; the measuring steps set up GIX, GRX or GKX sources,
 * wait, read the board back and fill FResults, from which Verdict derives the channel and board
 * verdicts. BeforeReport copies the results under a mutex, and ExportReport works from that copy
 * only, first for the workbook and then for the statistics. Diagnoze applies the same reference
 * tables by hand, and ProgramFirmware passes flashing to a programmer that is built on first use.
 */
#include "bench/procedures/proverka22_primary.h"

#include "bench/core/debug_out.h"
#include "bench/core/last_err.h"
#include "bench/comm/modbus_manager.h"
#include "bench/core/bench_ini.h"
#include "bench/devices/boot_loader_face.h"
#include "bench/devices/nork22_primary.h"
#include "bench/devices/stend20m.h"
#include "bench/modules/gix.h"
#include "bench/modules/gkx.h"
#include "bench/modules/grx.h"
#include "bench/procedures/board_statistics.h"
#include "platform/app_paths.h"
#include "platform/statistics/statistics_database.h"

#include <QMetaObject>

#include <cmath>

namespace brenmo::zeb {

namespace {

// The three tables are read with the same RefIndex result, so a sensor and its point belong
// together: index 3 gives sensor 1 at point 2. The six pairs all differ; reordering one table
// alone would break that.
constexpr double kRefCurrent[6] = {1, 4, 8, 12, 16, 20};
constexpr int kRefSensor[6] = {0, 0, 1, 1, 2, 2};
constexpr int kRefPoint[6] = {0, 1, 1, 2, 1, 2};
// Pulses per board channel; channel 6 shares channel 1's output.
constexpr int kPulseCounts[6] = {1000, 950, 900, 850, 800, 1000};
// Relative limit of every measurement.
constexpr double kLimit = 0.05;

// The table entry of CHANNEL at POINT (both 1..6): each point shifts the entries by a channel.
int RefIndex(int channel, int point)
{
    // Guards the array accesses of all the GetRef functions, which use the result as an index
    // without a check of their own.
    if (channel < 1 || channel > 6 || point < 1 || point > 6)
        LastErr.RaiseFmt("TProverka22Primary - channel {} point {} - ?", channel, point);
    // The C++ remainder keeps the sign of a negative difference, hence the added 6: channel 1 at
    // point 2 gives -1, then 5, while channel 3 at point 1 gives 2 directly.
    return ((channel - point) % 6 + 6) % 6;
}

// The macro argument lists mix bools, strings and numbers; this gives the channel and point
// numbers in them one fixed integer type.
std::int64_t I(int value)
{
    return value;
}

// Clears the flag when the run ends, however it ends.
struct TRunningFlag {
    bool& flag;
    explicit TRunningFlag(bool& f) : flag(f) { flag = true; }
    ~TRunningFlag() { flag = false; }
};

// Builds nine rows: resistance, one current row per channel, frequency and pulses. The six values
// of a current row are its points, those of the other rows are the channels. Errors are in
// percent, except for the pulses, which are a plain difference.
std::vector<TStatisticsRow> StatisticsRows(const TBoard22Results& r)
{
    std::vector<TStatisticsRow> rows;
    TStatisticsRow resistance{QStringLiteral("Сопротивление"), {}};
    for (int ch = 0; ch < 6; ++ch)
        resistance.values[std::size_t(ch)] = (r.deviceRes[std::size_t(ch)] / r.refRes[std::size_t(ch)] - 1) * 100;
    rows.push_back(resistance);
    for (int ch = 1; ch <= 6; ++ch) {
        TStatisticsRow current{QStringLiteral("Ток%1").arg(ch), {}};
        for (int p = 1; p <= 6; ++p) {
            const double measured = r.current[std::size_t(p - 1)][std::size_t(ch - 1)];
            const double reference = TProverka22Primary::GetRefCurrent(ch, p);
            // Taken relative to the fixed span and not to the reference, so that the same
            // deviation weighs as much at a reference of 1 as at 20.
            const double error = (measured - reference) / TProverka22Primary::kCurrentSpan * 100;
            current.values[std::size_t(p - 1)] = error;
            DebugOutFmt("{} {:f} {:f} {:f}", p, measured, reference, error);
        }
        rows.push_back(current);
    }
    TStatisticsRow frequency{QStringLiteral("Частота"), {}};
    for (int ch = 0; ch < 6; ++ch)
        frequency.values[std::size_t(ch)] = (r.deviceFreq[std::size_t(ch)] / TProverka22Primary::kCheckFrequency - 1) * 100;
    rows.push_back(frequency);
    TStatisticsRow pulses{QStringLiteral("Импульсы"), {}};
    // Signed, so lost pulses show as negative: 948 counted of 950 gives -2.
    for (int ch = 0; ch < 6; ++ch)
        pulses.values[std::size_t(ch)] = r.deviceCounts[std::size_t(ch)] - r.generatedCounts[std::size_t(ch)];
    rows.push_back(pulses);
    return rows;
}

} // namespace

TProverka22Primary::TProverka22Primary(SpreadsheetFactory factory) : TBoardCheckBench(std::move(factory)) {}

TProverka22Primary::~TProverka22Primary()
{
    // Has to happen here, while the mutex, the copied results and the ExportReport override still
    // exist; by the time the base destructor runs they are gone.
    EndReports();
}

TNORK22Primary& TProverka22Primary::Board22() const
{
    // The cast also yields null when FDevice itself is null, so a missing device raises the same
    // error as a wrong one.
    auto* board = dynamic_cast<TNORK22Primary*>(FDevice);
    if (!board)
        LastErr.Raise("TProverka22Primary - the device is no 022 measuring board");
    return *board;
}

// ---- tables -------------------------------------------------------------------------------------

double TProverka22Primary::GetRefCurrent(int channel, int point)
{
    return kRefCurrent[RefIndex(channel, point)];
}

double TProverka22Primary::GetRefFrequency(int channel, int point)
{
    // Index 0 gives 450 and index 5 gives 2700, so channel 5 at point 1 (index 4) gets 2250.
    return 450.0 * (RefIndex(channel, point) + 1);
}

int TProverka22Primary::GetRefSensor(int channel, int point)
{
    return kRefSensor[RefIndex(channel, point)];
}

int TProverka22Primary::GetRefPoint(int channel, int point)
{
    return kRefPoint[RefIndex(channel, point)];
}

// ---- the check ----------------------------------------------------------------------------------

void TProverka22Primary::RunCheck()
{
    TRunningFlag running(FRunning);
    // Nothing of the previous board may reach this board's report: a check that does not run
    // leaves its results failed.
    FResults = TBoard22Results{};
    if (FZavodNumber.isEmpty())
        LastErr.Raise(QStringLiteral("Не задан серийный номер прибора."));
    // Called for its check alone: a wrong device raises here, before any output of the bench is
    // touched.
    Board22();
    ResetOutputs();
    FResults.supplyPass = CheckSupplyProtection();
    // Set only after the check has returned. If it raises, the flag stays false and the report
    // leaves this entry empty; the other checked flags work the same way.
    FResults.supplyChecked = true;
    ResetToSetupMode(2, 2);
    CheckPulseInput();
    DoLog(QStringLiteral("Сброс"));
    // CheckPulseInput has switched the board's mode with system command 1, so it is brought back
    // to setup mode before the next steps.
    ResetToSetupMode(2, 2);
    SetDeviceTimeAndSerial();
    WriteOporRes();
    CheckFreqTempTime();
    CheckPressureChannels();
    // Replaces the result CheckFreqTempTime has stored, so the clock is judged by its state at
    // this later moment.
    FResults.clockPass = CheckClock();
    CheckFlowDirection();
    // Needs the results of all the steps above and must come before StartReport, because the
    // report reads boardVerdict from its copy of FResults.
    Verdict();
    StartReport();
}

// Sends each input a known number of pulses and compares the board's counter with the generator's
// number.
void TProverka22Primary::CheckPulseInput()
{
    const QString title = QStringLiteral("Проверка импульсного входа");
    const QString prefix = title + QStringLiteral(" - ");
    DoLog(title);
    TNORK22Primary& board = Board22();
    AwaitDevice(board.SystemCommand(1), prefix + QStringLiteral("задаем режим"));
    for (int n = 1; n <= 2; ++n) {
        TGIX& gix = GIX(n);
        gix.SetFrequency(0, 2000);
        // Mode 1 generates the counted trains set below; the frequency and flow direction checks
        // use mode 0 instead.
        gix.SetMode(1);
        WaitGIX(n, prefix + QStringLiteral("ГИХ - режим генерации импульсов"));
        gix.SetDeviceLoad(1);
        WaitGIX(n, prefix + QStringLiteral("ГИХ - активный выход"));
    }
    // The counts lie at least 50 apart, far beyond the accepted difference of one pulse, so two
    // crossed inputs among channels 1 to 5 would both fail. Channel 6 needs no setting because it
    // listens to channel 1's output.
    for (int ch = 1; ch <= 5; ++ch)
        GIX(kWiring[std::size_t(ch - 1)].gix).SetImpNum(kWiring[std::size_t(ch - 1)].gixOutput, kPulseCounts[ch - 1]);
    for (int output = 1; output <= 4; ++output) {
        GIX(1).Start(output);
        WaitGIX(1, prefix + QStringLiteral("ГИХ - запуск генерации"));
    }
    GIX(2).Start(1);
    WaitGIX(2, prefix + QStringLiteral("ГИХ - запуск генерации"));
    // The counters are read only after this wait; reading during a train would compare a partial
    // count with the full number.
    FCountdown = PulseWaitSeconds();
    WaitConfirmation(wfTimer, prefix);
    for (int ch = 1; ch <= kChannels; ++ch) {
        const TChannelSources& source = kWiring[std::size_t(ch - 1)];
        AwaitDevice(board.ReadParam(pkPulseInput, ch), prefix + QStringLiteral("считываем данные"));
        const int counted = board.GetImpCounter(ch);
        // Looked up through the wiring instead of kPulseCounts, so channel 6 is compared with the
        // output it really shares.
        const int generated = GIX(source.gix).GetImpNum(source.gixOutput);
        const auto i = std::size_t(ch - 1);
        FResults.deviceCounts[i] = counted;
        FResults.generatedCounts[i] = generated;
        // One pulse more or less is accepted: for 950 generated, 949 and 951 pass and 952 fails.
        FResults.impPass[i] = std::abs(counted - generated) < 2;
    }
    FResults.pulsesChecked = true;
}

// Starts the frequency and the temperature sources together, so that one settling wait serves
// both, and then reads resistance and frequency channel by channel.
void TProverka22Primary::CheckFreqTempTime()
{
    DoLog(QStringLiteral("Проверка частоты & каналов температуры & времени"));
    TNORK22Primary& board = Board22();
    QString prefix = QStringLiteral("Проверка частоты - ");
    const QString starting = prefix + QStringLiteral("запуск генерации");
    // GIX 1 drives all four of its outputs at once, GIX 2 only its output 1.
    for (const auto& [n, output] : {std::pair{1, 0}, std::pair{2, 1}}) {
        TGIX& gix = GIX(n);
        gix.SetFrequency(output, kCheckFrequency);
        gix.SetMode(0);
        WaitGIX(n, starting);
        gix.Start(output);
        WaitGIX(n, starting);
    }
    prefix = QStringLiteral("Проверка каналов температуры - ");
    for (int n = 1; n <= 3; ++n) {
        TGRX& grx = GRX(n);
        grx.SetSensor(0, 2); // Pt500
        grx.SetTemperaturePoint(0, 2); // 130 °C
        grx.Imitate(0);
        WaitGRX(n, prefix + QStringLiteral("подключаем датчики температуры"));
    }
    for (int ch = 1; ch <= kChannels; ++ch) {
        const TChannelSources& source = kWiring[std::size_t(ch - 1)];
        // The reference is the resistance the GRX module gives for the channel, not a nominal
        // value, so it is taken after the sensors and points have been set above.
        FResults.refRes[std::size_t(ch - 1)] = GRX(source.grx).GetResistor(source.grxChannel);
    }
    FCountdown = FWaiting;
    WaitConfirmation(wfTimer, prefix);
    const QString reading = prefix + QStringLiteral("считываем данные");
    for (int ch = 1; ch <= kChannels; ++ch) {
        const auto i = std::size_t(ch - 1);
        AwaitDevice(board.ReadStatus(mkTemperature, ch), reading);
        FResults.deviceRes[i] = board.GetR(ch);
        // Compares the ratio with 1: a reference of 500 and a reading of 520 give 0.04, which
        // passes the limit of 0.05. A reference of 0 gives infinity or NaN, and neither passes the
        // comparison.
        FResults.resPass[i] = std::abs(FResults.deviceRes[i] / FResults.refRes[i] - 1) <= kLimit;
        AwaitDevice(board.ReadStatus(mkFlow, ch), reading);
        FResults.deviceFreq[i] = board.GetFreq(ch);
        FResults.freqPass[i] = std::abs(FResults.deviceFreq[i] / kCheckFrequency - 1) <= kLimit;
        // The flag is only ever raised by the checks; a good channel after a bad one does not
        // clear it. RunCheck clears it by resetting FResults.
        if (!FResults.resPass[i] || !FResults.freqPass[i])
            FResults.faultFlag = true;
    }
    FResults.freqResChecked = true;
    // Mode 0 was started without setting a pulse count, so the generation is ended explicitly,
    // output by output.
    for (int output = 1; output <= 4; ++output) {
        GIX(1).Stop(output);
        WaitGIX(1, QString());
    }
    GIX(2).Stop(1);
    WaitGIX(2, QString());
    FResults.clockPass = CheckClock();
    FResults.clockChecked = true;
}

// Feeds a different current to each of the six channels at every point and moves the set on by one
// channel per point. Channel 1 gets 1, 20, 16, 12, 8 and 4 in turn, so after six points each
// channel has seen each reference once, and crossed channels show up at once.
void TProverka22Primary::CheckPressureChannels()
{
    const QString prefix = QStringLiteral("Проверка каналов давления - ");
    DoLog(QStringLiteral("Проверка каналов давления"));
    TNORK22Primary& board = Board22();
    for (int ch = 1; ch <= kChannels; ++ch) {
        board.SetMinCur(ch, 0);
        board.SetMaxCur(ch, 1);
        AwaitDevice(board.StartPressure(ch));
    }
    for (int p = 1; p <= 6; ++p) {
        for (int n = 1; n <= 2; ++n)
            for (int c = 1; c <= 3; ++c) {
                // GKX 1 feeds channels 1 to 3 and GKX 2 channels 4 to 6: output 1 of GKX 2 is 1 +
                // 3 * 1 = 4.
                GKX(n).SetCurrent(c, GetRefCurrent(c + 3 * (n - 1), p));
                GKX(n).WriteCurrent(c);
                WaitGKX(n, QString());
            }
        // All six currents are written before this single wait, so every channel has settled when
        // the readings start.
        FCountdown = FWaiting;
        WaitConfirmation(wfTimer, prefix);
        auto& currents = FResults.current[std::size_t(p - 1)];
        for (int ch = 1; ch <= kChannels; ++ch) {
            const auto i = std::size_t(ch - 1);
            AwaitDevice(board.ReadStatus(mkPressure, ch), prefix + QStringLiteral("считываем данные"));
            currents[i] = board.GetCurrent(ch);
            // The limit applies to the span, as in StatisticsRows, so the permitted deviation is
            // the same at every reference current.
            const bool pass = std::abs(currents[i] - GetRefCurrent(ch, p)) / kCurrentSpan <= kLimit;
            // The first index is the point and the second the channel; Verdict and ExportReport
            // rely on this order.
            FResults.pressPass[std::size_t(p - 1)][i] = pass;
            if (!pass)
                FResults.faultFlag = true;
        }
        // Advances only when all channels of the point are read. A run that breaks off during
        // point 4 leaves 3 here, and the report shows just those points.
        FResults.pressurePointsChecked = p;
        DebugOutFmt("FI[{0}, 1] = {1:f} | FI[{0}, 2] = {2:f} | FI[{0}, 3] = {3:f} | FI[{0}, 4] = {4:f} | "
                    "FI[{0}, 5] = {5:f} | FI[{0}, 6] = {6:f} | ",
                    p, currents[0], currents[1], currents[2], currents[3], currents[4], currents[5]);
    }
    GKXOff(&GKX(1));
    GKXOff(&GKX(2));
}

// Pulses one discrete input at a time and polls the board until it reports a changed stream on
// that input.
void TProverka22Primary::CheckFlowDirection()
{
    const QString title = QStringLiteral("Проверка направления потока в дискретных входах");
    const QString prefix = title + QStringLiteral(" - ");
    DoLog(title);
    TNORK22Primary& board = Board22();
    FResults.flowPass = {};
    AwaitDevice(board.ReadParam(pkFlowDirection, 1), prefix);
    TGIX& gix = GIX(2);
    for (int input = 1; input <= 3; ++input) {
        const int output = kExtraInputOutputs[std::size_t(input - 1)];
        gix.SetFrequency(output, 10);
        gix.SetMode(0);
        WaitGIX(2, prefix + QStringLiteral("запуск генерации"));
        gix.Start(output);
        WaitGIX(2, prefix + QStringLiteral("запуск генерации"));
        // Bound by reference, so the result of the last attempt is what stays in FResults.
        bool& pass = FResults.flowPass[std::size_t(input - 1)];
        // Reads first and waits one countdown step only after a miss, so a working input finishes
        // early, while a dead one takes 60 steps before it is left failed.
        for (int attempt = 0; attempt < 60; ++attempt) {
            AwaitDevice(board.ReadParam(pkFlowDirection, 1));
            pass = board.GetStreamChanged(input);
            if (pass)
                break;
            FCountdown = 1;
            WaitConfirmation(wfTimer, prefix);
        }
        // Reached after a failed input too, so that the next input is tested with only its own
        // output running.
        gix.Stop(output);
        WaitGIX(2, prefix + QStringLiteral("останавливаем генерацию"));
    }
    FResults.flowAll = FResults.flowPass[0] && FResults.flowPass[1] && FResults.flowPass[2];
    FResults.flowChecked = true;
}

// A channel is fit only if its pulse, frequency and resistance checks and all six pressure points
// passed; one failed point is enough to reject it. The board also needs the clock, all three flow
// inputs and the supply protection. The checked flags are not consulted: a step that never ran
// counts through its failed default.
void TProverka22Primary::Verdict()
{
    bool allChannels = true;
    for (std::size_t i = 0; i < 6; ++i) {
        bool verdict = FResults.impPass[i] && FResults.freqPass[i] && FResults.resPass[i];
        for (std::size_t p = 0; p < 6; ++p)
            verdict = verdict && FResults.pressPass[p][i];
        FResults.channelVerdict[i] = verdict;
        allChannels = allChannels && verdict;
    }
    FResults.boardVerdict = allChannels && FResults.clockPass && FResults.flowAll && FResults.supplyPass;
}

// ---- flashing -----------------------------------------------------------------------------------

void TProverka22Primary::SetWindowHandle(QObject* receiver)
{
    if (receiver != receiver_)
        programmer_.reset(); // the hand-off answers the receiver it was made for
    // Setting the same receiver again keeps the existing programmer and the state it holds.
    receiver_ = receiver;
}

void TProverka22Primary::SetProgrammingFailed(bool value)
{
    // Kept in both places, because ProgrammingFailed asks the programmer while there is one and
    // falls back to this member otherwise.
    programmingFailed_ = value;
    if (programmer_)
        programmer_->SetProgrammingFailed(value);
}

bool TProverka22Primary::ProgrammingFailed() const
{
    return programmer_ ? programmer_->ProgrammingFailed() : programmingFailed_;
}

void TProverka22Primary::ProgramFirmware()
{
    // Built once and reused by later calls, until SetWindowHandle drops it for another receiver.
    // The hooks capture this object, which works because it owns the programmer.
    if (!programmer_) {
        TFirmwareHooks hooks;
        hooks.DoLog = [this](const QString& text) { DoLog(text); };
        hooks.DoMessage = [this](const QString& text) { DoMessage(text); };
        hooks.EnterTransitMode = [this] {
            constexpr std::uint8_t kTransitKind = 16;
            if (Stend().WriteParam(kTransitKind, 1))
                WaitStend();
        };
        hooks.RequestClosePort = [this] {
            if (FBootLoaderFace)
                FBootLoaderFace->RequestClosePort();
        };
        // The boot loader face is part of the condition because the RequestClosePort hook does
        // nothing without it; a connected line alone is not enough.
        hooks.LinkOpen = [this] {
            TModBusManager* line = FDevice ? FDevice->MBManager() : nullptr;
            return line && line->Connected() && FBootLoaderFace;
        };
        programmer_ = std::make_unique<TFirmwareProgrammer>(kFirmwareFullForm, std::move(hooks), receiver_,
                                                            TBenchIni().Path(), paths::programDir());
    }
    // Assumes failure until told otherwise: if the programmer is dropped before a result arrives,
    // ProgrammingFailed still answers true.
    programmingFailed_ = true;
    programmer_->ProgramFirmware(QString::fromLatin1(kProjectKey), QString::fromUtf8(kPrimaryBoardStepTitle));
}

// ---- fault finding ------------------------------------------------------------------------------

void TProverka22Primary::Diagnoze(std::uint8_t value, int point)
{
    switch (value) {
    case 4:
        for (int ch = 1; ch <= kChannels; ++ch) {
            const TChannelSources& source = kWiring[std::size_t(ch - 1)];
            TGRX& grx = GRX(source.grx);
            grx.SetSensor(source.grxChannel, GetRefSensor(ch, point));
            grx.SetTemperaturePoint(source.grxChannel, GetRefPoint(ch, point));
            grx.Imitate(source.grxChannel);
        }
        break;
    case 5:
        for (int output = 1; output <= 4; ++output) {
            // The output number serves as the channel number here, since outputs 1 to 4 of GIX 1
            // feed channels 1 to 4. Channel 5 follows on GIX 2, and channel 6 gets channel 1's
            // frequency.
            GIX(1).SetFrequency(output, GetRefFrequency(output, point));
            GIX(1).Start(output);
        }
        GIX(2).SetFrequency(1, GetRefFrequency(5, point));
        GIX(2).Start(1);
        break;
    case 6:
        for (int n = 1; n <= 2; ++n)
            for (int c = 1; c <= 3; ++c) {
                GKX(n).SetCurrent(c, GetRefCurrent(c + 3 * (n - 1), point));
                GKX(n).WriteCurrent(c);
            }
        break;
    default:
        LastErr.Raise(QStringLiteral("%1.Diagnoze AValue = ?").arg(QStringLiteral("TProverka22Primary")));
    }
}

void TProverka22Primary::DeviceAnswer(std::uint8_t kind)
{
    if (OnDeviceAnswer)
        OnDeviceAnswer(kind);
}

// ---- report -------------------------------------------------------------------------------------

void TProverka22Primary::BeforeReport()
{
    // The copy lets a check of the next board reset and refill FResults while the report of this
    // one is still being written.
    std::lock_guard lock(reportMutex_);
    reportResults_ = FResults;
    reportOporRes_ = FOporRes;
}

std::filesystem::path TProverka22Primary::ExportReport(TReportSession& session, const TBaseReportData& data)
{
    TBoard22Results r;
    std::array<TOporRes, 4> resistors;
    {
        // Held only for copying, so the slow work on the workbook never blocks BeforeReport.
        std::lock_guard lock(reportMutex_);
        r = reportResults_;
        resistors = reportOporRes_;
    }
    // An unfit board's report gets a name of its own; its serial stays as it is.
    const QString stem = r.boardVerdict ? QString() : UnfitReportStem(data.reportDir, data.zavodNumber);
    std::filesystem::path file;
    try {
        sheet::Workbook& book = session.AddWorkbook(sheet::templatePath("board022", "protocol.xlt"));
        // What the check has not reached stays empty: no verdict of an earlier board or run.
        for (int ch = 1; ch <= kChannels; ++ch) {
            const auto i = std::size_t(ch - 1);
            if (r.pulsesChecked)
                book.run("EImp", {r.impPass[i], std::string("General"), I(ch)});
            if (r.freqResChecked) {
                book.run("EFreq", {r.freqPass[i], std::string("0.000"), I(ch)});
                book.run("EResis", {r.resPass[i], std::string("0.000"), I(ch)});
            }
            // There are as many points as channels, so the outer ch doubles as the point number
            // here.
            for (int c = 1; c <= kChannels; ++c)
                if (ch <= r.pressurePointsChecked) // point ch, channel c
                    book.run("ECurrent", {r.pressPass[i][std::size_t(c - 1)], std::string("0.000"), I(ch), I(c)});
        }
        for (int input = 1; input <= 3 && r.flowChecked; ++input)
            book.run("EStream", {r.flowPass[std::size_t(input - 1)], I(input)});
        ExportOporRes(book, resistors);
        if (r.clockChecked)
            book.run("ETime", {r.clockPass});
        if (r.supplyChecked)
            book.run("EPressSen", {r.supplyPass});
        ExportWorkPlace(book, data);
        ExportZavodNumber(book, data);
        ExportSOVersion(book, data);
        ExportName(book, data);
        ExportDate(book, data);
        book.run("EIsTest");
    } catch (...) {
        SaveIncompleteReport(session, data, stem);
    }
    // The report is saved before the statistics are attempted, so a database failure cannot cost
    // the file.
    file = SaveReport(session, data, stem);
    bool inRange = true;
    // One reference resistor out of range is enough to keep the whole board out of the statistics.
    for (const TOporRes& resistor : resistors)
        inRange = inRange && !resistor.outOfRange;
    try {
        ExportStatistics(TStatisticsInput{r, data.zavodNumber, data.date, inRange});
    } catch (const std::exception& e) {
        const QString text = QString::fromStdString(e.what());
        DebugOut("ExportStatistics - " + text.toStdString());
        // Queued to the thread of mainThread_, because this code runs on the report thread. The
        // text is captured by value, as the local is gone by then, and the callback is tested on
        // delivery, not here.
        QMetaObject::invokeMethod(
            &mainThread_, [this, text] { if (FOnStatisticsError) FOnStatisticsError(text); }, Qt::QueuedConnection);
    }
    return file;
}

void TProverka22Primary::ExportStatistics(const TStatisticsInput& input)
{
    // Without a database, or with a resistor out of range, nothing is stored and no error is
    // reported.
    if (!Statistics() || !input.resistorsInRange)
        return;
    // The calling (report) thread's own connection.
    InsertStatisticsRows(Statistics()->connection(), input.date, input.serial, StatisticsRows(input.results));
}

} // namespace brenmo::zeb
