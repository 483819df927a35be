#pragma once
// The operating tab of the frequency module page: the four outputs, the load and the mode, in
// joint work (channel 1 drives all four with one write) or separate work. Every event of its
// driver ends by lowering the frame's own frequency-module wait (wfGIX, this frame).

#include <QWidget>

#include <array>

class QComboBox;
class QLabel;

namespace brenmo::zeb {

class TGIX;
class TGIXChannelFrame;
class TRowCaptions;

class TGIXRabotaFrame : public QWidget {
    Q_OBJECT
public:
    explicit TGIXRabotaFrame(QWidget* parent = nullptr);
    ~TGIXRabotaFrame() override;

    TGIX* GIX() const { return gix_; }
    TGIXChannelFrame* ChannelFrame(int channel) const { return frames_[std::size_t(channel - 1)]; }
    // The column left of the first channel, for the captions of the channels' fields.
    TRowCaptions* RowCaptions() const { return rowCaptions_; }
    bool Separate() const { return separate_; }
    void SetSeparate(bool separate);

    QLabel* lblDeviceLoad;
    QComboBox* cbDeviceLoad;
    QLabel* lblMode;
    QComboBox* cbMode;

private:
    void channelStart(int channel);
    void GIXOnReadStatus();
    void GIXOnChangeDeviceLoad();
    void GIXOnChangeMode();
    void GIXOnStart(int channel);
    void GIXOnStop(int channel);
    void GIXOnFailure(int channel, const QString& text);
    // The frames of CHANNEL (all four for 0).
    template <class Fn>
    void forChannel(int channel, Fn&& fn);
    void lowerWait();

    TGIX* gix_;
    std::array<TGIXChannelFrame*, 4> frames_{};
    TRowCaptions* rowCaptions_;
    bool separate_ = true;
};

} // namespace brenmo::zeb
