#pragma once
// One current output on the operating tab (" I 1 ".." I 3 "): the current edit with its
// up-down arrows and the set button. A current sent shows in red until the module confirms it.

#include <QGroupBox>

class QLineEdit;
class QPushButton;

namespace brenmo::zeb {

class TGKX;
class TUpDown;

class TGKXChannelFrame : public QGroupBox {
    Q_OBJECT
public:
    TGKXChannelFrame(int channel, QWidget* parent = nullptr);

    int Channel() const { return channel_; }
    void SetGKX(TGKX* gkx) { gkx_ = gkx; }
    // The set button's logic: check the edit and send its current.
    void SetCurrentClick();

    QLineEdit* editCurrent;
    TUpDown* UpDown;
    QPushButton* btnSet;

signals:
    // The set button or Enter in the edit.
    void SetClicked(int channel);

private:
    int channel_;
    TGKX* gkx_ = nullptr;
};

// The set logic of the current pages: an empty EDIT does nothing; a value outside 0..20 mA is
// shown in a box and nothing is sent; else the current goes to CHANNEL and the edit turns red.
void SendCurrentOfEdit(TGKX& gkx, int channel, QLineEdit* edit);

} // namespace brenmo::zeb
