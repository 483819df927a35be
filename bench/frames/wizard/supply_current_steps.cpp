/*
 * Runs the six-state current check as a state machine in which at most one panel is lowered at a
 * time. Begin resets everything and starts the first state through Click; Click lowers a panel,
 * starts its state and unlocks its edit; Enter finishes the state, frees the panels and, in
 * automatic mode, clicks the next one. Each step reports through onChanged before its slow call as
 * well as after it.
 */
#include "bench/frames/wizard/supply_current_steps.h"

namespace brenmo::zeb {

namespace {

using S = TSupplyCurrentState;

// Indexed by the enum's value, so the rows must keep the order of TSupplyCurrentState.
constexpr TSupplyCurrentStateInfo kStates[kSupplyCurrentStates] = {
    {"pnlActive", "Активн. вх.", "editCurrAct", 0, false},
    {"pnlRS232", "RS-232", "editCurrRS232", 1, true},
    {"pnlAD", "АЦП", "editCurrAD", 0, true},
    {"pnlEEPROM", "EEPROM", "editCurrEEPROM", 2, true},
    {"pnlIdle", "Покой", "editCurrIdle", 0, true},
    {"pnlModem", "Модем", "editCurrModem", 0, true},
};

// Fills in only the first "%d"; a pattern without one comes back unchanged.
std::string WithNumber(std::string_view pattern, int number)
{
    std::string line(pattern);
    if (const auto at = line.find("%d"); at != std::string::npos)
        line.replace(at, 2, std::to_string(number));
    return line;
}

} // namespace

const TSupplyCurrentStateInfo& SupplyCurrentStateInfo(TSupplyCurrentState state)
{
    return kStates[std::size_t(state)];
}

void TSupplyCurrentSteps::Begin()
{
    // A state that failed on the previous board left its panel lowered; the next board starts
    // with every panel free, or that state could never be measured again.
    panels_ = {};
    lines_.clear();
    number_ = 1;
    focus_ = TFocus::None;
    addNumberedLine(kCurrentDisplayOffLine);
    changed();
    Click(S::Active);
}

void TSupplyCurrentSteps::Click(TSupplyCurrentState state)
{
    if (panel(state).lowered || !panel(state).enabled)
        return;
    // Lowered before StartState, so a click that arrives during the start finds its panel lowered
    // or locked.
    lower(state);
    addNumberedLine(SupplyCurrentStateLines()[std::size_t(state)]);
    changed();
    try {
        actions_.StartState(state);
    } catch (...) {
        // The panel stays lowered: the check ends here with a report.
        if (!SupplyCurrentStateInfo(state).startFailureShown)
            throw;
        actions_.ShowFailure();
        return;
    }
    lines_.back() += kCurrentEnterValueSuffix;
    panel(state).editEnabled = true;
    focus_ = TFocus::StateEdit;
    focusedState_ = state;
    changed();
}

void TSupplyCurrentSteps::Enter(TSupplyCurrentState state, const std::string& value)
{
    if (!panel(state).editEnabled)
        return;
    // Locked before FinishState, so a second Enter meanwhile is ignored.
    panel(state).editEnabled = false;
    focus_ = TFocus::None;
    try {
        actions_.FinishState(state, value);
    } catch (...) {
        raise(state);
        changed();
        actions_.ShowFailure();
        return;
    }
    raise(state);
    changed();
    if (!autoNext_)
        return;
    if (state == S::Modem) {
        focus_ = TFocus::NextButton;
        changed();
        return;
    }
    // Modem, the last state, has returned above, so the next value stays inside the array.
    Click(S(int(state) + 1));
}

void TSupplyCurrentSteps::addNumberedLine(std::string_view pattern)
{
    lines_.push_back(WithNumber(pattern, number_));
    ++number_;
}

void TSupplyCurrentSteps::lower(TSupplyCurrentState state)
{
    for (auto& p : panels_)
        p.enabled = false;
    panel(state).enabled = true;
    panel(state).lowered = true;
}

void TSupplyCurrentSteps::raise(TSupplyCurrentState state)
{
    panel(state).lowered = false;
    for (auto& p : panels_)
        p.enabled = true;
}

void TSupplyCurrentSteps::changed()
{
    if (onChanged)
        onChanged();
}

} // namespace brenmo::zeb
