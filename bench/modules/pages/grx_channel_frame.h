#pragma once
// One channel of the resistance module on the operating tab (" R 1 ", " R 2 "): sensor, W100
// and temperature point; each change makes the module imitate the chosen point, and the frame
// shows the reference temperature and resistance it then gives. The changed choice stays
// disabled until the module has answered.

#include <QGroupBox>

class QComboBox;
class QLabel;

namespace brenmo::zeb {

class TGRX;

class TGRXChannelFrame : public QGroupBox {
    Q_OBJECT
public:
    TGRXChannelFrame(int channel, QWidget* parent = nullptr);

    int Channel() const { return channel_; }
    void SetGRX(TGRX* grx) { grx_ = grx; }

    // A change of a choice as the operator makes it (COMBO is one of the three).
    void ChoiceChanged(QComboBox* combo);
    // Pushes the choices to the driver and starts an imitation.
    void FInvokeImitate();
    // The module has imitated: temperature with three decimals, resistance with two.
    void ShowImitation();
    // The module's status: its sensor and point, temperature and resistance with two decimals.
    void ShowStatus();
    // An answer failed: the choice waiting for it is usable again.
    void ReleaseChoice();

    QComboBox* cbSensor;
    QComboBox* cbW100;
    QComboBox* cbTemperaturePoint;
    QLabel* lblTemperature;
    QLabel* lblR;

signals:
    // The operator changed COMBO (before the frame acts on it).
    void Changed(QComboBox* combo);

private:
    void fillW100();

    int channel_;
    TGRX* grx_ = nullptr;
    int w100Choice_ = 0;
    QComboBox* changed_ = nullptr;
};

} // namespace brenmo::zeb
