#pragma once
// The page of a resistance module in the main window: the operating tab ("Поверка приборов")
// for the verification tasks and the set-up tab ("Настройка / Поверка ГРХ-2") for the bench's
// set-up, each with a driver of its own. Selecting the page refreshes both tabs from the
// module.

#include "bench/shell/frame_factory.h"

class QTabWidget;

namespace brenmo::zeb {

class TChannelWorkGroup;
class TGRXNastroikaPoverkaFrame;
class TGRXRabotaFrame;

class TGRXFrame : public TModulePage {
    Q_OBJECT
public:
    explicit TGRXFrame(QWidget* parent = nullptr);
    ~TGRXFrame() override;

    void SetAddress(int address) override { SetMBAddress(address); }
    void SetMBAddress(int address);
    int MBAddress() const { return address_; }
    void BindDrivers(int address, TModBusManager* bench) override;
    void Activate(int targetGoal) override;

    TGRXRabotaFrame* GRXRabotaFrame() const { return rabota_; }
    TGRXNastroikaPoverkaFrame* GRXNastroikaPoverkaFrame() const { return nastroika_; }
    TChannelWorkGroup* rgChannelWork() const { return rgChannelWork_; }
    QTabWidget* pcMain() const { return pcMain_; }

private:
    QTabWidget* pcMain_;
    TChannelWorkGroup* rgChannelWork_;
    TGRXRabotaFrame* rabota_;
    TGRXNastroikaPoverkaFrame* nastroika_;
    int address_ = 0;
};

} // namespace brenmo::zeb
