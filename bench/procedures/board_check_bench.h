#pragma once
// TBoardCheckBench, what the checks of the 022 and 024 measuring boards share: the bench around
// the board (a second GIX and GKX and a second and third GRX besides the base's modules, the
// bench control board TStend20m), the cabling of the board's channels to those modules, the
// steps both checks run alike (outputs reset, supply protection, setup mode, reference
// resistors, the clock) and the settings both read ([Proverka] Statistics, Rmin, Rmax,
// ClockTolerance).
//
// The supply-protection check raises the control board's pin, which shorts the board's sensor
// supply; whatever ends the check, the pin is lowered and written again.
//
// Main thread only, as TBaseWork.

#include "bench/procedures/base_work.h"

#include <QString>

#include <array>
#include <memory>

namespace brenmo {
class StatisticsDatabase;
}

namespace brenmo::zeb {

class TNORKPrimary;
class TStend20m;

// The bench sources of one board channel: module numbers (1-based) and their outputs/channels.
struct TChannelSources {
    int gix, gixOutput; // pulses and frequency
    int grx, grxChannel; // resistance
    int gkx, gkxChannel; // current
};

// A reference resistor of the board: the operator's text and whether it lies outside
// [Rmin, Rmax].
struct TOporRes {
    QString text;
    bool outOfRange = false;
};

class TBoardCheckBench : public TBaseWork {
public:
    static constexpr int kChannels = 6;
    // Board channels 1..6; channel 6 shares GIX 1 output 1 with channel 1.
    static constexpr std::array<TChannelSources, kChannels> kWiring{{
        {1, 1, 1, 1, 1, 1},
        {1, 2, 1, 2, 1, 2},
        {1, 3, 2, 1, 1, 3},
        {1, 4, 2, 2, 2, 1},
        {2, 1, 3, 1, 2, 2},
        {1, 1, 3, 2, 2, 3},
    }};
    // The second GIX's outputs behind the board's other inputs (the 022's flow-direction inputs
    // 1-3, the 024's pulse inputs 7-9).
    static constexpr std::array<int, 3> kExtraInputOutputs{2, 3, 4};

    static constexpr int kDefaultRmin = 499;
    static constexpr int kDefaultRmax = 501;
    // Seconds the board's clock may differ from the PC's (it was set from the PC in the run).
    static constexpr int kDefaultClockTolerance = 10;

    // Opens the statistics database when [Proverka] Statistics is on; a database that cannot
    // be opened fails the construction.
    explicit TBoardCheckBench(SpreadsheetFactory factory = OfficeSpreadsheet());
    ~TBoardCheckBench() override;

    // ---- the bench: module N of a kind (GRX 1-3, GIX 1-2, GKX 1-2); 1 is the base's ----
    TGRX& GRX(int n) const;
    TGIX& GIX(int n) const;
    TGKX& GKX(int n) const;
    using TBaseWork::GIX;
    using TBaseWork::GKX;
    using TBaseWork::GRX;
    TStend20m& Stend() const { return *stend_; }

    // The reference resistors R9, R10, R22, R23 (channels 1-2, 3, 4, 5-6). A text that is no
    // integer raises and changes nothing; one outside [Rmin, Rmax] is kept, flagged and raises
    // " Опорное сопротивление может принимать значения от %d до %d Ом.".
    void SetOporRes9(const QString& text) { SetOporRes(0, text); }
    void SetOporRes10(const QString& text) { SetOporRes(1, text); }
    void SetOporRes22(const QString& text) { SetOporRes(2, text); }
    void SetOporRes23(const QString& text) { SetOporRes(3, text); }
    const std::array<TOporRes, 4>& OporRes() const { return FOporRes; }
    // A new board: none of the resistors is entered yet.
    void ClearOporRes() { FOporRes = {}; }
    bool AnyOporResOutOfRange() const;

    // Both current modules to 0 mA and all outputs of both generators off (no waits), then
    // a second's pause.
    void OutputsOff();
    // Only while a check runs: the second modules off, the control board out of its test mode
    // (no waits), then the base's stop.
    void Stop() override;

    // The range a reference resistor must lie in ([Proverka] Rmin, Rmax), in Ohm.
    int Rmin() const { return FRmin; }
    int Rmax() const { return FRmax; }
    bool StatisticsOn() const { return FStatistics; }
    int ClockTolerance() const { return FClockTolerance; }

protected:
    // The board under test as a primary board; raises when another device is selected.
    TNORKPrimary& Board() const;

    // Waits on module N of a kind, or on the control board.
    void WaitGRX(int n, const QString& text);
    void WaitGIX(int n, const QString& text);
    void WaitGKX(int n, const QString& text);
    void WaitStend(const QString& text = {});

    // Both generators' outputs off and both current modules to 0 mA, the countdown ended; no
    // waits.
    void ResetOutputs();
    // The control board's test mode TESTMODE written and awaited.
    void WriteTestMode(int testMode);
    // The board's supply protection: trips on a short (pin raised), clears after it (pin
    // lowered). TESTMODE, when given, is set before the control board's first write. True when
    // the protection tripped, did not latch and recovered.
    bool CheckSupplyProtection(std::optional<int> testMode = std::nullopt);
    // Reset, operating mode OPERATINGMODE, then the control board's test modes 0 and TESTMODE.
    void ResetToSetupMode(std::uint8_t operatingMode, int testMode);
    // The reference resistors into the board, channel by channel.
    void WriteOporRes();
    // Reads the board's clock; true when it is within the tolerance of the PC's.
    bool CheckClock();
    // The pulse-input settling time: 1000 pulses at 2000 Hz plus the settling time, rounded to
    // the nearest second, halves to even.
    int PulseWaitSeconds() const;

    // Report thread: ("EOporRes", text, 1..4, in range) for each resistor of RESISTORS that was
    // entered; one not entered stays empty.
    static void ExportOporRes(sheet::Workbook& book, const std::array<TOporRes, 4>& resistors);

    // The statistics database (null while Statistics is off).
    StatisticsDatabase* Statistics() const { return statistics_.get(); }

    std::array<TOporRes, 4> FOporRes;
    int FRmin = kDefaultRmin;
    int FRmax = kDefaultRmax;
    bool FStatistics = false;
    int FClockTolerance = kDefaultClockTolerance;

private:
    void SetOporRes(int index, const QString& text);
    void sendPin(bool raised, bool awaited);
    void sendGIXOff(TGIX& module);
    void sendGKXZero(TGKX& module);

    std::unique_ptr<TGRX> grx2_, grx3_;
    std::unique_ptr<TGIX> gix2_;
    std::unique_ptr<TGKX> gkx2_;
    std::shared_ptr<TStend20m> stend_;
    std::unique_ptr<StatisticsDatabase> statistics_;
};

} // namespace brenmo::zeb
