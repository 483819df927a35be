#pragma once
// The supply-current check of the 03x board: the operator measures the board's current with a
// meter in six states, one after another, while the wizard holds the board in each. Each state
// has a panel that works as a toggle (lowered while its state runs, the other panels locked),
// a numbered instruction line, and an edit for the reading; Enter hands the reading on, and with
// "Авто переход" ticked starts the next state.
//
// No windows here: the tab's widget shows this state and forwards clicks and Enter; what each
// state does to the board is the wizard's (ISupplyCurrentActions).

#include "bench/frames/wizard/instruction_texts.h"

#include <array>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace brenmo::zeb {

enum class TSupplyCurrentState { Active, RS232, AD, EEPROM, Idle, Modem };
inline constexpr int kSupplyCurrentStates = 6;

struct TSupplyCurrentStateInfo {
    std::string_view panel;
    std::string_view caption;
    std::string_view edit;
    // 1: the RS-232 state is kept busy by polls, 2: the EEPROM state; 0: no polling.
    int timerMode;
    // A failed start of the state shows the failure at once; else it reaches the caller (the
    // active-input state is started by the tab's OnShow, inside Next).
    bool startFailureShown;
};

const TSupplyCurrentStateInfo& SupplyCurrentStateInfo(TSupplyCurrentState state);

// What the wizard does in each state. Start and Finish may throw.
class ISupplyCurrentActions {
public:
    virtual ~ISupplyCurrentActions() = default;
    // Brings the board into the state.
    virtual void StartState(TSupplyCurrentState state) = 0;
    // Ends the state and hands the reading VALUE (the edit's text) to the procedure.
    virtual void FinishState(TSupplyCurrentState state, const std::string& value) = 0;
    // Ends the check with a report of what was measured (the wizard's ShowFailure).
    virtual void ShowFailure() = 0;
};

class TSupplyCurrentSteps {
public:
    enum class TFocus { None, StateEdit, NextButton };

    explicit TSupplyCurrentSteps(ISupplyCurrentActions& actions) : actions_(actions) {}

    // The tab is shown: every panel raised and free, the edits locked, the memo starts anew with
    // the display line, then the active-input state starts (its failure reaches the caller).
    void Begin();
    // A click on the state's panel: a raised, free panel is lowered and its state starts; a
    // lowered or locked panel ignores the click.
    void Click(TSupplyCurrentState state);
    // Enter in the state's edit with the reading VALUE; ignored while the edit is locked.
    void Enter(TSupplyCurrentState state, const std::string& value);

    // "Авто переход"
    void SetAutoNext(bool on) { autoNext_ = on; }
    bool AutoNext() const { return autoNext_; }

    bool Lowered(TSupplyCurrentState state) const { return panel(state).lowered; }
    bool PanelEnabled(TSupplyCurrentState state) const { return panel(state).enabled; }
    bool EditEnabled(TSupplyCurrentState state) const { return panel(state).editEnabled; }
    const std::vector<std::string>& Lines() const { return lines_; }
    TFocus Focus() const { return focus_; }
    TSupplyCurrentState FocusedState() const { return focusedState_; }

    // Called after every change of what the tab shows, also in the middle of a step (a state's
    // start may take a while, and its line is to be seen meanwhile).
    std::function<void()> onChanged;

private:
    struct TPanel {
        bool lowered = false;
        bool enabled = true;
        bool editEnabled = false;
    };

    TPanel& panel(TSupplyCurrentState s) { return panels_[std::size_t(s)]; }
    const TPanel& panel(TSupplyCurrentState s) const { return panels_[std::size_t(s)]; }
    void addNumberedLine(std::string_view pattern);
    void lower(TSupplyCurrentState state);
    void raise(TSupplyCurrentState state);
    void changed();

    ISupplyCurrentActions& actions_;
    std::array<TPanel, kSupplyCurrentStates> panels_{};
    std::vector<std::string> lines_;
    int number_ = 1;
    bool autoNext_ = true;
    TFocus focus_ = TFocus::None;
    TSupplyCurrentState focusedState_ = TSupplyCurrentState::Active;
};

} // namespace brenmo::zeb
