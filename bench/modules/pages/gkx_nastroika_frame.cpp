/*
 * Sets and reads back one current output at a time, the one in channel_. Choosing a channel starts
 * a read and locks the channel box until the driver answers or fails. The set button, Enter and
 * the two quick buttons all send through SendCurrentOfEdit, which marks the edit as waiting until
 * the write is confirmed or fails.
 */
#include "bench/modules/pages/gkx_nastroika_frame.h"

#include "bench/modules/gkx.h"
#include "bench/modules/pages/gkx_channel_frame.h"
#include "bench/modules/pages/module_page_support.h"

#include <QButtonGroup>
#include <QComboBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

namespace brenmo::zeb {

TGKXNastroikaPoverkaFrame::TGKXNastroikaPoverkaFrame(QWidget* parent)
    : QWidget(parent), cbChannel(new QComboBox(this)), rbMax(new QRadioButton(QStringLiteral("max"))),
      rbMin(new QRadioButton(QStringLiteral("min"))), editCurrent(new QLineEdit(QStringLiteral("0"))),
      btnSet(new QPushButton(QStringLiteral("Задать"))), gkx_(new TGKX(this))
{
    setObjectName(QStringLiteral("GKXNastroikaPoverkaFrame"));
    cbChannel->setObjectName(QStringLiteral("cbChannel"));
    cbChannel->addItems({QStringLiteral("1"), QStringLiteral("2"), QStringLiteral("3")});
    rbMax->setObjectName(QStringLiteral("rbMax"));
    rbMin->setObjectName(QStringLiteral("rbMin"));
    editCurrent->setObjectName(QStringLiteral("editCurrent"));
    editCurrent->setToolTip(QStringLiteral("Ток (мА)"));
    btnSet->setObjectName(QStringLiteral("btnSet"));

    auto* group = new QGroupBox(QStringLiteral("Ток (мА) "), this);
    auto* groupLayout = new QVBoxLayout(group);
    auto* quick = new QHBoxLayout;
    quick->addWidget(rbMax);
    quick->addWidget(rbMin);
    groupLayout->addLayout(quick);
    groupLayout->addWidget(editCurrent);
    groupLayout->addWidget(btnSet);
    // Both buttons can be cleared at once, as a channel choice does.
    auto* exclusive = new QButtonGroup(this);
    exclusive->addButton(rbMax);
    exclusive->addButton(rbMin);
    exclusive->setExclusive(false);

    auto* form = new QFormLayout;
    form->addRow(QStringLiteral("Канал"), cbChannel);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(form);
    layout->addWidget(group, 0, Qt::AlignLeft);
    layout->addStretch();

    connect(cbChannel, &QComboBox::activated, this, [this](int item) { RunGuarded([&] { channelChosen(item); }); });
    auto send = [this] { RunGuarded([&] { SendCurrentOfEdit(*gkx_, channel_, editCurrent); }); };
    connect(btnSet, &QPushButton::clicked, this, send);
    connect(editCurrent, &QLineEdit::returnPressed, this, send);
    // As the group is not exclusive, each quick button has to clear the other by hand. The
    // setChecked call does not emit clicked, so the other button's handler does not run and only
    // one current is sent.
    connect(rbMax, &QRadioButton::clicked, this, [this] {
        rbMin->setChecked(false);
        quickSet(TGKX::kMaxCurrent);
    });
    connect(rbMin, &QRadioButton::clicked, this, [this] {
        rbMax->setChecked(false);
        quickSet(0);
    });

    connect(gkx_, &TGKX::OnReadStatus, this, [this] { showCurrent(); });
    // The selection cannot be moved by the user while the box is locked, so channel_ is still the
    // channel that was asked for. The box must be enabled before it can take the focus.
    connect(gkx_, &TGKX::OnReadCurrent, this, [this] {
        showCurrent();
        cbChannel->setEnabled(true);
        cbChannel->setFocus();
    });
    connect(gkx_, &TGKX::OnWriteCurrent, this, [this] { SetWaitingText(editCurrent, false); });
    connect(gkx_, &TGKX::OnFailure, this, [this](int, const QString& text) {
        cbChannel->setEnabled(true); // the read it waited for has failed
        SetWaitingText(editCurrent, false); // and so may the write
        ReportModuleFailure(wfGKX, this, text);
    });
}

TGKXNastroikaPoverkaFrame::~TGKXNastroikaPoverkaFrame() = default;

// Item 0 is channel 1, so the index is raised by one. channel_ has to change before the read,
// because showCurrent uses it when the answer comes.
void TGKXNastroikaPoverkaFrame::channelChosen(int item)
{
    cbChannel->setEnabled(false);
    // Clearing the edit keeps the previous channel's current from being sent to the new one: an
    // empty edit is ignored by SendCurrentOfEdit until the read fills it.
    editCurrent->clear();
    channel_ = item + 1;
    rbMax->setChecked(false);
    rbMin->setChecked(false);
    try {
        gkx_->ReadCurrent(channel_);
    } catch (...) {
        cbChannel->setEnabled(true); // nothing went out: no answer will enable it
        throw;
    }
    // Without a bus manager no answer can be expected, so the box is released at once.
    if (!gkx_->MBManager())
        cbChannel->setEnabled(true);
}

// The value goes through the edit, so a quick button takes the same range check and waiting mark
// as a typed current. 0 and kMaxCurrent are the ends of that range and pass.
void TGKXNastroikaPoverkaFrame::quickSet(double value)
{
    editCurrent->setText(FloatToStrPlatform(value));
    RunGuarded([&] { SendCurrentOfEdit(*gkx_, channel_, editCurrent); });
}

// Shows the value the driver holds for the selected channel only, even after a status read.
void TGKXNastroikaPoverkaFrame::showCurrent()
{
    editCurrent->setText(FloatToStrPlatform(gkx_->GetCurrent(channel_)));
}

} // namespace brenmo::zeb
