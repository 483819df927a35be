#pragma once
// The supply-current tab of the 03x board's wizard: the memo memCur with the numbered
// instructions, one panel per state (raised while free, lowered while its state runs), one edit
// per state for the meter's reading, and "Авто переход". The steps themselves are
// TSupplyCurrentSteps; this widget shows them and passes clicks and Enter on.

#include "bench/frames/wizard/supply_current_steps.h"

#include <QWidget>

#include <functional>

class QCheckBox;
class QFrame;
class QLineEdit;
class QPlainTextEdit;

namespace brenmo::zeb {

class TSupplyCurrentPanel : public QWidget {
public:
    explicit TSupplyCurrentPanel(ISupplyCurrentActions& actions, QWidget* parent = nullptr);

    // The tab's OnShow: the edits cleared, the steps begun (a failed first state reaches the
    // caller).
    void Begin();

    TSupplyCurrentSteps& Steps() { return steps_; }
    QFrame* Panel(TSupplyCurrentState state) const { return panels_[std::size_t(state)]; }
    QLineEdit* Edit(TSupplyCurrentState state) const { return edits_[std::size_t(state)]; }

    QPlainTextEdit* memCur;
    QCheckBox* cbNext;
    // Moves the focus to the wizard's "Далее >" once the last state is measured.
    std::function<void()> focusNext;

protected:
    bool eventFilter(QObject* watched, QEvent* e) override;

private:
    void Show();
    // A click the steps let through (the active-input state's start): shown like any error of
    // an event handler.
    void ClickPanel(TSupplyCurrentState state);

    TSupplyCurrentSteps steps_;
    std::array<QFrame*, kSupplyCurrentStates> panels_{};
    std::array<QLineEdit*, kSupplyCurrentStates> edits_{};
};

} // namespace brenmo::zeb
