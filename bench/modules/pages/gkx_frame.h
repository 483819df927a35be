#pragma once
// The page of a current module in the main window: the operating tab ("Поверка приборов")
// for the verification tasks and the set-up tab ("Настройка/Поверка ГКХ") for the bench's
// set-up, each with a driver of its own. Selecting the page reads the module's currents.

#include "bench/shell/frame_factory.h"

class QTabWidget;

namespace brenmo::zeb {

class TChannelWorkGroup;
class TGKXNastroikaPoverkaFrame;
class TGKXRabotaFrame;

class TGKXFrame : public TModulePage {
    Q_OBJECT
public:
    explicit TGKXFrame(QWidget* parent = nullptr);
    ~TGKXFrame() override;

    void SetAddress(int address) override { SetMBAddress(address); }
    void SetMBAddress(int address);
    int MBAddress() const { return address_; }
    void BindDrivers(int address, TModBusManager* bench) override;
    void Activate(int targetGoal) override;

    TGKXRabotaFrame* GKXRabotaFrame() const { return rabota_; }
    TGKXNastroikaPoverkaFrame* GKXNastroikaPoverkaFrame() const { return nastroika_; }
    TChannelWorkGroup* rgChannelWork() const { return rgChannelWork_; }
    QTabWidget* pcMain() const { return pcMain_; }

private:
    QTabWidget* pcMain_;
    TChannelWorkGroup* rgChannelWork_;
    TGKXRabotaFrame* rabota_;
    TGKXNastroikaPoverkaFrame* nastroika_;
    int address_ = 0;
};

} // namespace brenmo::zeb
