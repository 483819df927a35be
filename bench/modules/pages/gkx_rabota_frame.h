#pragma once
// The operating tab of the current module page: three outputs, in joint work (channel 1's
// current goes to all three) or separate work. Its handlers leave the wait flags alone.

#include <QWidget>

#include <array>

namespace brenmo::zeb {

class TGKX;
class TGKXChannelFrame;

class TGKXRabotaFrame : public QWidget {
    Q_OBJECT
public:
    explicit TGKXRabotaFrame(QWidget* parent = nullptr);
    ~TGKXRabotaFrame() override;

    TGKX* GKX() const { return gkx_; }
    TGKXChannelFrame* ChannelFrame(int channel) const { return frames_[std::size_t(channel - 1)]; }
    bool Separate() const { return separate_; }
    void SetSeparate(bool separate);

private:
    void setClicked(int channel);
    void showCurrent(int channel);

    TGKX* gkx_;
    std::array<TGKXChannelFrame*, 3> frames_{};
    bool separate_ = true;
};

} // namespace brenmo::zeb
