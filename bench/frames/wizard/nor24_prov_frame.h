#pragma once
// TNOR24ProvFrame, the wizard of target task 10: the check of a complete 024 device through
// its secondary converter (module ВП) with the measuring board behind it. The converter is
// flashed when it stays silent, renewed when its firmware lies below [Proverka] version and
// left alone when it is current; then TProverka24 starts the primary converter, calibrates the
// channels and verifies heat and pressure. Each tab connects and searches inside its own
// message and waits for every link and search.

#include "bench/frames/wizard/device_prov_frame.h"

#include <memory>

namespace brenmo::zeb {

class TProverka24;

class TNOR24ProvFrame : public TDeviceProvFrame {
    Q_OBJECT
public:
    explicit TNOR24ProvFrame(QWidget* parent = nullptr);
    // The procedure goes first: it keeps its settings and may still reach the frames.
    ~TNOR24ProvFrame() override;

    TProverka24& Procedure() const { return *procedure_; }

protected:
    void OnShow(const QString& tab) override;
    void WMConnect(int lParam) override;
    void WMProgram(int lParam) override;
    void WMAuto(int lParam) override;
    void PageErrorOnTab(const QString& tab) override;
    void HandSerialToProcedure() override;
    void BeforeCheck() override;
    // The finish dialog; a finish with a text ends on the serial tab.
    void Finished(int code) override;

private:
    void ConnectBench();
    void ConnectDevice();
    // The devices' link opened when closed (stage 4), its search, and the device's answer
    // required (stage 6).
    void FindDevice();
    void StartFlashing();

    std::unique_ptr<TProverka24> procedure_;
};

} // namespace brenmo::zeb
