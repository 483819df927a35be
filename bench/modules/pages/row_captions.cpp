#include "bench/modules/pages/row_captions.h"

#include <QEvent>
#include <QLabel>

#include <algorithm>

namespace brenmo::zeb {

namespace {

// Room between a caption and the row beside it.
constexpr int kGap = 6;

} // namespace

TRowCaptions::TRowCaptions(QWidget* parent) : QWidget(parent)
{
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Preferred);
}

QLabel* TRowCaptions::AddCaption(const QString& caption, QWidget* row)
{
    auto* label = new QLabel(caption, this);
    // Right against the rows, so each caption reads as its row's.
    label->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    captions_.emplace_back(label, row);
    // A row moves for this column only when it or one of its containers moves within the
    // parent both share.
    for (QWidget* w = row; w && w != parentWidget(); w = w->parentWidget())
        w->installEventFilter(this);
    updateGeometry();
    Place();
    return label;
}

QSize TRowCaptions::sizeHint() const
{
    int width = 0;
    for (const auto& caption : captions_)
        width = std::max(width, caption.first->sizeHint().width());
    return {width + kGap, 0};
}

bool TRowCaptions::eventFilter(QObject*, QEvent* e)
{
    switch (e->type()) {
    case QEvent::Move:
    case QEvent::Resize:
    case QEvent::Show:
    case QEvent::Hide:
        Place();
        break;
    default:
        break;
    }
    return false;
}

void TRowCaptions::moveEvent(QMoveEvent*)
{
    Place();
}

void TRowCaptions::resizeEvent(QResizeEvent*)
{
    Place();
}

void TRowCaptions::Place()
{
    QWidget* top = window();
    for (const auto& [label, row] : captions_) {
        label->setVisible(!row->isHidden());
        const int height = label->sizeHint().height();
        const int middle = mapFrom(top, row->mapTo(top, QPoint(0, row->height() / 2))).y();
        label->setGeometry(0, middle - height / 2, width() - kGap, height);
    }
}

} // namespace brenmo::zeb
