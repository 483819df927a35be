/*
 * Holds the edit and set button of one current output, and the send routine that the operating and
 * set-up tabs share. The frame only reports a click or Enter through SetClicked; its owner decides
 * which channels to send and calls SetCurrentClick for each.
 */
#include "bench/modules/pages/gkx_channel_frame.h"

#include "bench/core/text_routines.h"
#include "bench/modules/gkx.h"
#include "bench/modules/pages/module_page_support.h"
#include "platform/qt/dialog_service.h"

#include <QGridLayout>
#include <QLineEdit>
#include <QPushButton>

#include <cmath>

namespace brenmo::zeb {

void SendCurrentOfEdit(TGKX& gkx, int channel, QLineEdit* edit)
{
    if (edit->text().trimmed().isEmpty())
        return;
    const double value = StrToFloatAny(edit->text());
    // Written as a negated range test so that a NaN, which fails every comparison, is refused as
    // well. Both ends are allowed: 0 and kMaxCurrent pass.
    if (!(value >= 0 && value <= TGKX::kMaxCurrent)) {
        dialogs().showMessage(QStringLiteral("Введите значение тока от ") + QStringLiteral("0") +
                              QStringLiteral(" мА до ") + QStringLiteral("20") + QStringLiteral(" мА."));
        return;
    }
    // The mark comes last: if setting or writing throws, the edit is not left waiting for a
    // confirmation.
    gkx.SetCurrent(channel, value);
    gkx.WriteCurrent(channel);
    SetWaitingText(edit, true);
}

TGKXChannelFrame::TGKXChannelFrame(int channel, QWidget* parent)
    : QGroupBox(QStringLiteral(" канал "), parent), editCurrent(new QLineEdit(QStringLiteral("0"), this)),
      UpDown(new TUpDown(editCurrent, 0, 20, this)), btnSet(new QPushButton(QStringLiteral("Задать"), this)),
      channel_(channel)
{
    setObjectName(QStringLiteral("GKXChannelFrame%1").arg(QChar('A' + channel - 1)));
    editCurrent->setObjectName(QStringLiteral("editCurrent"));
    editCurrent->setToolTip(QStringLiteral("Ток (мА)"));
    btnSet->setObjectName(QStringLiteral("btnSet"));
    auto* layout = new QGridLayout(this);
    layout->addWidget(editCurrent, 0, 0);
    layout->addWidget(UpDown, 0, 1);
    layout->addWidget(btnSet, 1, 0, 1, 2);
    layout->setRowStretch(2, 1);
    setMinimumSize(104, 100);
    connect(btnSet, &QPushButton::clicked, this, [this] { emit SetClicked(channel_); });
    connect(editCurrent, &QLineEdit::returnPressed, this, [this] { emit SetClicked(channel_); });
}

// Without a driver from SetGKX the click does nothing.
void TGKXChannelFrame::SetCurrentClick()
{
    if (gkx_)
        SendCurrentOfEdit(*gkx_, channel_, editCurrent);
}

} // namespace brenmo::zeb
