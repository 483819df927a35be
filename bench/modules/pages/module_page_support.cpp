/*
 * Supplies the module pages' common parts: the joint or separate radio group, the arrows beside a
 * number edit, the waiting colour, the tab layout and the error handling. Handlers run through
 * RunGuarded, which turns an exception into an error box. A driver's failure goes to
 * ReportModuleFailure instead, which either ends a running wait with the error or shows the box
 * itself.
 */
#include "bench/modules/pages/module_page_support.h"

#include "bench/core/last_err.h"
#include "platform/qt/dialog_service.h"

#include <algorithm>
#include <utility>

#include <QHBoxLayout>
#include <QColor>
#include <QLineEdit>
#include <QLocale>
#include <QPalette>
#include <QRadioButton>
#include <QTabWidget>
#include <QToolButton>
#include <QVBoxLayout>

namespace brenmo::zeb {

TChannelWorkGroup::TChannelWorkGroup(QWidget* parent)
    : QGroupBox(QStringLiteral(" Работа каналов "), parent),
      joint_(new QRadioButton(QStringLiteral("совместная"), this)),
      separate_(new QRadioButton(QStringLiteral("раздельная"), this))
{
    setObjectName(QStringLiteral("rgChannelWork"));
    auto* layout = new QHBoxLayout(this);
    layout->addWidget(joint_);
    layout->addWidget(separate_);
    separate_->setChecked(true);
    // A radio button's clicked signal comes from the operator, not from setChecked, so SetSeparate
    // has to emit Clicked itself for listeners to follow.
    connect(joint_, &QRadioButton::clicked, this, &TChannelWorkGroup::Clicked);
    connect(separate_, &QRadioButton::clicked, this, &TChannelWorkGroup::Clicked);
}

bool TChannelWorkGroup::Separate() const
{
    return separate_->isChecked();
}

void TChannelWorkGroup::SetSeparate(bool separate)
{
    (separate ? separate_ : joint_)->setChecked(true);
    emit Clicked();
}

TUpDown::TUpDown(QLineEdit* associate, int min, int max, QWidget* parent)
    : QWidget(parent), associate_(associate), min_(min), max_(max)
{
    setObjectName(QStringLiteral("UpDown"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    // The upper button adds one and the lower takes one off.
    for (const auto& [arrow, delta] : {std::pair{Qt::UpArrow, 1}, std::pair{Qt::DownArrow, -1}}) {
        auto* button = new QToolButton(this);
        button->setArrowType(arrow);
        button->setFixedSize(16, 11);
        // Holding a button down repeats clicked, and with it the step.
        button->setAutoRepeat(true);
        layout->addWidget(button);
        // The step is copied into the lambda, since the loop's binding no longer exists when the
        // button is pressed.
        connect(button, &QToolButton::clicked, this, [this, d = delta] { Step(d); });
    }
}

void TUpDown::Step(int delta)
{
    // With a range of 1 to 10, "10" and the up arrow give 11, cut back to 10. An empty text counts
    // as 1, so up gives 2 and down stays at 1. The clamp needs min to be no greater than max.
    bool ok = false;
    const int position = associate_->text().trimmed().toInt(&ok);
    // Like the platform's up-down control: a text that is no number counts as the minimum.
    const int next = std::clamp((ok ? position : min_) + delta, min_, max_);
    associate_->setText(QString::number(next));
}

void SetWaitingText(QWidget* control, bool waiting)
{
    QPalette palette = control->palette();
    // A default palette carries the application's colours, which are restored when the wait ends.
    const QPalette standard;
    palette.setColor(QPalette::Text, waiting ? QColor(Qt::red) : standard.color(QPalette::Text));
    // Both roles are set because edits draw with the text colour and button-like controls with the
    // button text colour.
    palette.setColor(QPalette::ButtonText, waiting ? QColor(Qt::red) : standard.color(QPalette::ButtonText));
    control->setPalette(palette);
    // The state is kept as a property, so IsWaitingText need not judge by colour; a control never
    // marked reads as false.
    control->setProperty("waiting", waiting);
}

bool IsWaitingText(const QWidget* control)
{
    return control->property("waiting").toBool();
}

QString FloatToStrPlatform(double value)
{
    QLocale locale;
    // Without this 1234.5 would get a thousands separator, unwanted in a number text.
    locale.setNumberOptions(QLocale::OmitGroupSeparator);
    // Fifteen significant digits hide the binary rounding: 0.1 + 0.2 is written as 0.3 with the
    // locale's separator.
    return locale.toString(value, 'g', 15);
}

void RunGuarded(const std::function<void()>& action)
{
    // Qt does not support exceptions leaving a slot, so everything is caught here.
    try {
        action();
    } catch (...) {
        LastErr.ShowError(QStringLiteral("Ошибка"), true);
    }
}

void ReportModuleFailure(TWaitKind kind, const void* source, const QString& text)
{
    // The waiting caller gets the error and reports it, so no box is opened here as well.
    if (WaitFlagRaised(kind, source)) {
        FailWaitFlag(kind, source, text.toStdString());
        return;
    }
    // Shared by all pages. While a box is open its event loop can deliver further failures, and
    // these are dropped.
    static bool showing = false;
    if (showing)
        return;
    showing = true;
    try {
        // Raised and caught on the spot, so that ShowError runs inside a handler just as it does
        // in RunGuarded.
        LastErr.Raise(text);
    } catch (...) {
        LastErr.ShowError(QStringLiteral("Ошибка"), true);
    }
    showing = false;
}

// Widgets handed in without a parent get one as the layouts are put in place, so the page's widget
// tree then owns them.
QHBoxLayout* BuildModulePageTabs(QWidget* page, QTabWidget* tabs, TChannelWorkGroup* channelWork, QWidget* rabota,
                                 QWidget* nastroika, const QString& setUpName, const QString& setUpCaption)
{
    tabs->setObjectName(QStringLiteral("pcMain"));

    auto* tsPoverkaDevice = new QWidget;
    tsPoverkaDevice->setObjectName(QStringLiteral("tsPoverkaDevice"));
    auto* pnlTop = new QWidget(tsPoverkaDevice);
    pnlTop->setObjectName(QStringLiteral("pnlTop"));
    auto* top = new QHBoxLayout(pnlTop);
    top->addWidget(channelWork);
    top->addStretch();
    auto* pnlTitle = new QWidget(tsPoverkaDevice);
    pnlTitle->setObjectName(QStringLiteral("pnlTitle"));
    auto* title = new QHBoxLayout(pnlTitle);
    auto* pnlRabota = new QWidget(tsPoverkaDevice);
    pnlRabota->setObjectName(QStringLiteral("pnlRabota"));
    auto* rabotaLayout = new QVBoxLayout(pnlRabota);
    rabotaLayout->setContentsMargins(0, 0, 0, 0);
    rabotaLayout->addWidget(rabota);
    auto* operating = new QVBoxLayout(tsPoverkaDevice);
    operating->addWidget(pnlTop);
    operating->addWidget(pnlTitle);
    // The stretch gives spare height to the operating frame, not to the rows above it.
    operating->addWidget(pnlRabota, 1);
    tabs->addTab(tsPoverkaDevice, QStringLiteral("Поверка приборов"));

    auto* tsSetUp = new QWidget;
    tsSetUp->setObjectName(setUpName);
    auto* setUp = new QVBoxLayout(tsSetUp);
    setUp->addWidget(nastroika);
    // The operating tab is index 0 and this one index 1; TGRXFrame::Activate relies on that order.
    tabs->addTab(tsSetUp, setUpCaption);
    tabs->setCurrentIndex(0);

    auto* layout = new QVBoxLayout(page);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(tabs);
    // Returned without a stretch, so that captions added by the caller start at place 0.
    return title;
}

} // namespace brenmo::zeb
