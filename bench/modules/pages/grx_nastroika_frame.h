#pragma once
// The set-up tab of the resistance module page: select a reference resistor of a channel and
// store its measured resistance into the module. Its driver's events lower the frame's own
// resistance-module wait (wfGRX, this frame); Refresh waits on it.

#include <QWidget>

class QComboBox;
class QLineEdit;
class QPushButton;

namespace brenmo::zeb {

class TGRX;

class TGRXNastroikaPoverkaFrame : public QWidget {
    Q_OBJECT
public:
    explicit TGRXNastroikaPoverkaFrame(QWidget* parent = nullptr);
    ~TGRXNastroikaPoverkaFrame() override;

    TGRX* GRX() const { return grx_; }
    int SelectedChannel() const { return channel_; }

    // Reads the module's points and the selected channel's stored resistance.
    void Refresh();

    QComboBox* cbChannel;
    QComboBox* cbSensor;
    QComboBox* cbTemperaturePoint;
    QLineEdit* editResistor;
    QPushButton* btnWriteResistor;

private:
    void choiceChanged(QComboBox* combo);
    void btnWriteResistorClick();
    // A later change may come before the answer to an earlier one: every choice comes back.
    void releaseChoices();
    void showResistor();
    void showStatus();

    TGRX* grx_;
    int channel_ = 1;
    QComboBox* changed_ = nullptr;
};

} // namespace brenmo::zeb
