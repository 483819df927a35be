#pragma once
// What the module pages share: the channel-work radio group, text colours of edits and combos
// that wait for the module's confirmation, the platform's number texts, the report of a module
// failure, and the guard every event handler of a page runs in.

#include "bench/core/message_pump.h"

#include <QGroupBox>
#include <QString>

#include <functional>

class QHBoxLayout;
class QLineEdit;
class QRadioButton;
class QTabWidget;
class QToolButton;

namespace brenmo::zeb {

// " Работа каналов ": "совместная" (joint) or "раздельная" (separate, selected at start).
class TChannelWorkGroup : public QGroupBox {
    Q_OBJECT
public:
    explicit TChannelWorkGroup(QWidget* parent = nullptr);
    bool Separate() const;
    void SetSeparate(bool separate);
    QRadioButton* Joint() const { return joint_; }
    QRadioButton* SeparateButton() const { return separate_; }

signals:
    void Clicked();

private:
    QRadioButton* joint_;
    QRadioButton* separate_;
};

// The up and down arrows beside an edit that holds a whole number MIN..MAX.
class TUpDown : public QWidget {
    Q_OBJECT
public:
    TUpDown(QLineEdit* associate, int min, int max, QWidget* parent = nullptr);
    void Step(int delta);

private:
    QLineEdit* associate_;
    int min_, max_;
};

// The two tabs of a module page: "Поверка приборов" (the channel-work group, a row of column
// titles over the operating frame RABOTA) and the set-up tab SETUPNAME/SETUPCAPTION holding
// NASTROIKA; TABS fills PAGE. Returns the title row for the page's own column captions; the
// caller adds its captions and then the stretch.
QHBoxLayout* BuildModulePageTabs(QWidget* page, QTabWidget* tabs, TChannelWorkGroup* channelWork, QWidget* rabota,
                                 QWidget* nastroika, const QString& setUpName, const QString& setUpCaption);

// Text in red (waiting for the module) or in the window text colour.
void SetWaitingText(QWidget* control, bool waiting);
bool IsWaitingText(const QWidget* control);

// A number as the platform's float-to-text writes it: shortest form, the locale's separator.
QString FloatToStrPlatform(double value);

// Runs an operator's action or a driver event's handler: nothing leaves it; an error is shown
// in the error box.
void RunGuarded(const std::function<void()>& action);

// A module failure seen by a page whose own wait (KIND, SOURCE) may be running: the wait ends
// with the error and its caller shows it; with no wait running the page shows it, one box at
// a time (a silent module polled every second must not pile boxes up).
void ReportModuleFailure(TWaitKind kind, const void* source, const QString& text);

} // namespace brenmo::zeb
