#pragma once
// The operating tab of the resistance module page: two channel frames, in joint work (channel
// 1's choices are made on channel 2 too) or separate work. Its driver's events lower the
// frame's own resistance-module wait (wfGRX, this frame); Refresh waits on it.

#include <QWidget>

class QComboBox;

namespace brenmo::zeb {

class TGRX;
class TGRXChannelFrame;

class TGRXRabotaFrame : public QWidget {
    Q_OBJECT
public:
    explicit TGRXRabotaFrame(QWidget* parent = nullptr);
    ~TGRXRabotaFrame() override;

    TGRX* GRX() const { return grx_; }
    TGRXChannelFrame* GRXChannelFrameA() const { return frameA_; }
    TGRXChannelFrame* GRXChannelFrameB() const { return frameB_; }
    bool Separate() const { return separate_; }
    void SetSeparate(bool separate);

    // Reads the module's points and both stored resistances, waiting for each answer.
    void Refresh();

private:
    void channelChanged(TGRXChannelFrame* frame, QComboBox* combo);
    void showStatus();
    void GRXOnImitate(int channel);
    void GRXOnFailure(const QString& text);

    TGRX* grx_;
    TGRXChannelFrame* frameA_;
    TGRXChannelFrame* frameB_;
    bool separate_ = true;
};

} // namespace brenmo::zeb
