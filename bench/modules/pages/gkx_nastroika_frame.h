#pragma once
// The set-up tab of the current module page: one output at a time, with quick buttons for the
// range's ends. Its handlers leave the wait flags alone.

#include <QWidget>

class QComboBox;
class QLineEdit;
class QPushButton;
class QRadioButton;

namespace brenmo::zeb {

class TGKX;

class TGKXNastroikaPoverkaFrame : public QWidget {
    Q_OBJECT
public:
    explicit TGKXNastroikaPoverkaFrame(QWidget* parent = nullptr);
    ~TGKXNastroikaPoverkaFrame() override;

    TGKX* GKX() const { return gkx_; }
    int SelectedChannel() const { return channel_; }

    QComboBox* cbChannel;
    QRadioButton* rbMax;
    QRadioButton* rbMin;
    QLineEdit* editCurrent;
    QPushButton* btnSet;

private:
    void channelChosen(int item);
    void quickSet(double value);
    void showCurrent();

    TGKX* gkx_;
    int channel_ = 1;
};

} // namespace brenmo::zeb
