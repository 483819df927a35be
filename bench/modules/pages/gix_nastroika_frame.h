#pragma once
// The set-up tab of the frequency module page: one output at a time, with its mode, load,
// frequency and pulse count. Its handlers leave the wait flags alone.

#include <QWidget>

class QComboBox;
class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;

namespace brenmo::zeb {

class TGIX;

class TGIXNastroikaPoverkaFrame : public QWidget {
    Q_OBJECT
public:
    explicit TGIXNastroikaPoverkaFrame(QWidget* parent = nullptr);
    ~TGIXNastroikaPoverkaFrame() override;

    TGIX* GIX() const { return gix_; }
    int SelectedChannel() const { return channel_; }

    QComboBox* cbChannel;
    QComboBox* cbMode;
    QLineEdit* editFrequency;
    QLineEdit* editImpNum;
    QProgressBar* gaugeImpCnt;
    QPushButton* btnStart;
    QComboBox* cbDeviceLoad;

private:
    void btnStartClick();
    bool checkFrequency();
    bool checkImpNum();
    void showPulseControls();
    void GIXOnReadStatus();
    void GIXOnStart();
    void GIXOnStop(int channel);
    void GIXOnFailure(const QString& text);

    TGIX* gix_;
    int channel_ = 1;
    QLabel* lblImpNum_;
};

} // namespace brenmo::zeb
