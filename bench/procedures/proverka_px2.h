#pragma once
// TProverkaPX2: the check of the assembled PX2 device (device type 14) for its wizard: its six
// temperature channels at two points against the resistance modules, the fuse state and the
// two flow channels. Its firmware is flashed through the external programmer. The report holds
// the identification values; the check sets no limit, so what it measured (each channel's
// deviation, the fuse byte, the flow rates) goes to the log for the operator.

#include "bench/procedures/base_work.h"
#include "bench/procedures/firmware_programmer.h"

#include <array>
#include <memory>

class QObject;

namespace brenmo::zeb {

class IBootLoaderFace;
class TPX2;

class TProverkaPX2 : public TBaseWork {
public:
    static constexpr int kChannels = 6;
    static constexpr int kPoints = 2;

    // [channel 1..6][point 1..2]
    using TTable = std::array<std::array<double, kPoints + 1>, kChannels + 1>;

    explicit TProverkaPX2(SpreadsheetFactory factory = OfficeSpreadsheet());
    ~TProverkaPX2() override;

    // The automatic check; the report follows on the report thread.
    void RunCheck();
    // Starts the external programmer for the project of the [Proverka] key AINIKEY; its outcome
    // comes to the window handle's object as an event.
    void ProgramFirmware(const QString& iniKey, const QString& stepTitle);

    void CheckTemper();
    void CheckFuse();
    void CheckFlowChannels();

    void SetBootLoaderFace(IBootLoaderFace* face) { bootLoaderFace_ = face; }
    void SetProgrammingFailed(bool value);
    bool ProgrammingFailed() const;
    // The receiver of the programmer's outcome (the wizard).
    void SetWindowHandle(QObject* receiver);
    TFirmwareProgrammer* Firmware() const { return firmware_.get(); }

    TGRX& GRX2() const { return *grx2_; }
    TGRX& GRX3() const { return *grx3_; }
    // GRX temperature, device temperature and |1 - FT / FTo| x 100.
    const TTable& FTo() const { return FTo_; }
    const TTable& FT() const { return FT_; }
    const TTable& dT() const { return dT_; }

protected:
    std::filesystem::path ExportReport(TReportSession& session, const TBaseReportData& data) override;

private:
    // The device's answer to a request SENT; a failed one raises.
    void awaitAnswer(bool sent);
    void waitModule(TGRX& module);
    void imitate(TGRX& module, int pointCode);
    void readDevice(int point);
    void generatorOff(bool awaited);
    TPX2& Px2Device() const;

    std::unique_ptr<TGRX> grx2_;
    std::unique_ptr<TGRX> grx3_;
    IBootLoaderFace* bootLoaderFace_ = nullptr;
    QObject* receiver_ = nullptr;
    bool programmingFailed_ = false;
    std::unique_ptr<TFirmwareProgrammer> firmware_;
    TTable FTo_{};
    TTable FT_{};
    TTable dT_{};
};

} // namespace brenmo::zeb
