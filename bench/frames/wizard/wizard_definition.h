#pragma once
// What tells one wizard from another where no step operation is concerned: its tabs, the
// settings it reads, how Next skips tabs, how many bench modules it binds, and the texts it
// shows by stage and by finish code. The step operations themselves (connect, flash, the
// automatic check) stay code in each wizard's class.

#include <QString>
#include <QStringList>

#include <map>
#include <set>
#include <vector>

namespace brenmo::zeb {

// A line edit of a tab, with its label.
struct TWizardEdit {
    QString name;
    QString label;
    QString text;
    QString mask; // as the forms write it, e.g. "00,00" (masked_edit.h); empty: none
    // A reference-resistance edit: the keys 9, 0, 1, 4, 5, 6 stand for 499, 500, 501, 504,
    // 505, 506 Ohm, the values the reference resistors have, so one key enters a resistor.
    bool referenceKeys = false;
};

struct TWizardCheckBox {
    QString name;
    QString text;
    bool checked = false;
};

struct TWizardTab {
    QString name;    // e.g. "tsZN"
    QString caption;
    QString memo;    // name of the tab's read-only memo; empty for a tab without one
    QStringList instructions; // lines the memo shows when the wizard is built
    std::vector<TWizardEdit> edits;
    std::vector<TWizardCheckBox> checkBoxes;
};

// A setting of the bench ini file the wizard reads when it is built.
struct TWizardIniKey {
    QString section;
    QString key;
    QString defaultValue;
};

// Next on ONTAB (any tab when empty) with every box of BOXES checked moves to TARGET instead of
// the next tab; with UNCHECK the boxes are cleared, so the next device starts with every step.
// The first rule that applies wins; a rule without boxes always applies on its tab.
struct TWizardSkipRule {
    QString onTab;
    QStringList boxes;
    QString target;
    bool uncheck = true;
};

// Enter in the edit FROM moves the focus to the edit TO, or presses Next when TO is empty. Both
// may also name the edits of the bottom group (editPlaceNumber, editPoveritel); TO "btnNext"
// only focuses Next, so that the operator confirms with a second Enter.
struct TWizardEnterKey {
    QString from;
    QString to;
};

// How many frequency, current and resistance modules the bench must have.
struct TModuleCountRule {
    enum class Kind { AtLeast, Exactly };
    Kind kind = Kind::AtLeast;
    int gix = 0;
    int gkx = 0;
    int grx = 0;

    bool Accepts(int gixCount, int gkxCount, int grxCount) const
    {
        if (kind == Kind::Exactly)
            return gixCount == gix && gkxCount == gkx && grxCount == grx;
        return gixCount >= gix && gkxCount >= gkx && grxCount >= grx;
    }
};

// The texts of a flashing tab: the instruction shown once the module is flashed, and the
// failure texts by stage (a stage without one shows no box). Retry repeats the tab's step,
// except for the stages of RETRYONLYCLOSES, whose failure the step cannot mend by itself.
struct TWizardFlashing {
    QString tab;
    QString instruction;
    std::map<int, QString> failureByStage;
    std::set<int> retryOnlyCloses;
};

// What the finish dialog says for a finish code: SUCCESS (empty: nothing is shown) or, with
// the error flag set, FAILURE.
struct TWizardFinish {
    QString success;
    QString failure;
    // The failure told like a success (plain beep, plain message), not in an error box.
    bool failureAsMessage = false;
};

// Where the firmware programmer's answer goes: on TAB (any tab when empty) it is handed on as
// MESSAGE with lParam 2. The first route that applies wins; none: only the flag is kept.
struct TWizardAnswerRoute {
    QString tab;
    int message = 0;
};

// A private message and its lParam.
struct TWizardStep {
    int message = 0;
    int lParam = 0;
};

struct TWizardSpec {
    QString className;
    std::vector<TWizardTab> tabs;
    std::vector<TWizardIniKey> iniKeys;
    std::vector<TWizardSkipRule> skipRules;
    std::vector<TWizardEnterKey> enterKeys;
    TModuleCountRule modules;
    // The bench tab's failure texts by stage; "%s %d" texts take a port and its speed.
    std::map<int, QString> benchTexts;
    std::vector<TWizardFlashing> flashing;
    std::map<int, TWizardFinish> finishByCode;
    // Only code 9 ends the check: the bar stands full and the label says "готов" then alone.
    // The codes the procedure sends in the middle of its check (a calibration done) leave both
    // as they are, so the operator never reads "готов" while the check goes on. Off: every
    // code ends a part of the check and fills the bar (the older engine's wizards, the PX2's).
    bool onlyFinalCodeFillsBar = false;
    // The error when the procedure has no device model to bind; empty: a silent error.
    QString requestQidNorError;
    // The measuring-board wizards: the fault-finding button and the serial in the caption.
    bool measuringBoard = false;
    // The tab that holds the status label, the progress bar and memAuto.
    QString progressTab = QStringLiteral("tsAuto");
    // The Abort/Retry text of a device tab whose connection failed, by tab.
    std::map<QString, QString> deviceTabFailure;
    // The Abort/Retry text of a device continuation that found the wrong device, by FCurrDev.
    std::map<int, QString> continuationFailure;
    // The old generation: the programmer's answer by active tab, and the step that the end of
    // the wizard's own device search posts, by FCurrDev.
    std::vector<TWizardAnswerRoute> programmerAnswer;
    std::map<int, TWizardStep> stepAfterDeviceSearch;

    int TabIndex(const QString& name) const
    {
        for (int i = 0; i < int(tabs.size()); ++i) {
            if (tabs[i].name == name)
                return i;
        }
        return -1;
    }
};

} // namespace brenmo::zeb
