#pragma once
// TNOR22ProvFrame, the wizard of target task 8: the check of a complete 022 device. Its
// secondary converter (module ВП) and its measuring board (module ПП) are flashed one after
// the other through the external programmer; the board is reached through the converter's
// transit mode and leaves its boot state on system command 3. Then TProverka22 calibrates the
// temperature and pressure channels and verifies heat and pressure.
//
// The walk through one device, by FCurrDev (what the next device search is for):
//   tsNOR: 2, the converter; found: transit mode on, 3, the board behind it;
//          found: system command 3, the link closed, on to the board's flashing;
//   tsNOR2: 1, the converter again; found: the automatic check, then 0.
// The end of each of these searches posts WM_DOSTEP, which takes the next step.

#include "bench/frames/wizard/device_prov_frame.h"

#include <memory>

namespace brenmo::zeb {

class TProverka22;

class TNOR22ProvFrame : public TDeviceProvFrame {
    Q_OBJECT
public:
    explicit TNOR22ProvFrame(QWidget* parent = nullptr);
    // The procedure goes first: it keeps its settings and may still reach the frames.
    ~TNOR22ProvFrame() override;

    TProverka22& Procedure() const { return *procedure_; }

protected:
    void OnShow(const QString& tab) override;
    void WMOpenPort(int lParam) override;
    void WMGetDN(int lParam) override;
    void WMProgram(int lParam) override;
    void WMProgram2(int lParam) override;
    void WMDoStep(int lParam) override;
    void PageErrorOnTab(const QString& tab) override;

private:
    // A flashing message of either module: 1 starts the programmer, 2 takes its answer.
    void Flash(int lParam, const QString& projectKey, const QString& stepTitle);
    // The continuations of the device connection tabs, by FCurrDev.
    void ConverterFound();
    void BoardFound();
    void ConverterFoundAgain();
    // The type of the device that answered the last device search at the device address;
    // 0 when it stayed silent.
    int FoundDeviceType() const;
    // A search that could not run: the error, then the link's Abort/Retry box.
    void SearchFailure(TMBMFrame* link);

    std::unique_ptr<TProverka22> procedure_;
};

} // namespace brenmo::zeb
