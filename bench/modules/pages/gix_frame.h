#pragma once
// The page of a frequency/pulse module in the main window: the operating tab ("Поверка
// приборов") and the set-up tab ("Настройка / Поверка ГИХ"), each with a driver of its own.
// While an output runs, the main window's one-second poll reads the module's status through
// both drivers.

#include "bench/shell/frame_factory.h"

class QLabel;
class QTabWidget;

namespace brenmo::zeb {

class TChannelWorkGroup;
class TGIXNastroikaPoverkaFrame;
class TGIXRabotaFrame;
class TGIX;

class TGIXFrame : public TModulePage {
    Q_OBJECT
public:
    explicit TGIXFrame(QWidget* parent = nullptr);
    ~TGIXFrame() override;

    void SetAddress(int address) override { SetMBAddress(address); }
    void SetMBAddress(int address);
    int MBAddress() const { return address_; }
    void BindDrivers(int address, TModBusManager* bench) override;
    void Activate(int targetGoal) override;

    TGIXRabotaFrame* GIXRabotaFrame() const { return rabota_; }
    TGIXNastroikaPoverkaFrame* GIXNastroikaPoverkaFrame() const { return nastroika_; }
    TChannelWorkGroup* rgChannelWork() const { return rgChannelWork_; }
    QTabWidget* pcMain() const { return pcMain_; }

protected:
    bool StartStatusRead() override;

private:
    void statusSettled();

    QTabWidget* pcMain_;
    TChannelWorkGroup* rgChannelWork_;
    TGIXRabotaFrame* rabota_;
    TGIXNastroikaPoverkaFrame* nastroika_;
    int address_ = 0;
};

} // namespace brenmo::zeb
