#include "bench/shell/range_boxes.h"

#include "bench/core/measure_ranges.h"

#include <QComboBox>

namespace brenmo::zeb {

namespace {

void refill(QComboBox* box, const QStringList& items)
{
    box->clear();
    box->addItems(items);
    box->setCurrentIndex(items.isEmpty() ? -1 : 0);
}

} // namespace

void FillcbW100(QComboBox* ASensorBox, QComboBox* AW100Box)
{
    refill(AW100Box, W100Choices(ASensorBox->currentIndex()));
}

void FillcbChannel(QComboBox* ABox, std::uint8_t AVersionID)
{
    ABox->clear();
    refill(ABox, ChannelChoices(AVersionID));
}

void FillcbChannelPairs(QComboBox* ABox, std::uint8_t AVersionID)
{
    ABox->clear();
    refill(ABox, ChannelPairChoices(AVersionID));
}

} // namespace brenmo::zeb
