#pragma once
// One output of the frequency module on the operating tab (" f 1 ".." f 4 "): frequency and
// pulse-count edits, the start/stop button and the pulse gauge. The frame checks the operator's
// input; the operating tab drives the module and tells the frame what the module did.

#include <QGroupBox>

class QLineEdit;
class QProgressBar;
class QToolButton;

namespace brenmo::zeb {

class TGIXChannelFrame : public QGroupBox {
    Q_OBJECT
public:
    TGIXChannelFrame(int channel, QWidget* parent = nullptr);

    int Channel() const { return channel_; }
    double Frequency() const { return frequency_; }
    int ImpNum() const { return impNum_; }
    int Mode() const { return mode_; }
    bool Started() const { return started_; }

    // The start button's check of the edits. False when an edit is empty (it is focused);
    // raises the range texts for values outside the module's range.
    bool TakeInput();

    // What the module reported.
    void TakeStatus(double frequency, int impNum, int impCnt, int mode, bool started);
    void TakeMode(int mode);
    void ShowRunning(int mode);
    void ShowStopped();

    QLineEdit* editFrequency;
    QLineEdit* editImpNum;
    QToolButton* sbtnStart;
    QProgressBar* gaugeImpCnt;

signals:
    // The start button or Enter in an edit.
    void StartClicked(int channel);

private:
    void showPulseControls();

    int channel_;
    double frequency_ = 0;
    int impNum_ = 0;
    int impCnt_ = 0;
    int mode_ = 0;
    bool started_ = false;
};

} // namespace brenmo::zeb
