/*
 * Places a minimum and a maximum label around each reference-resistor edit and later rewrites
 * their numbers. One table of rows drives both passes, and the labels are found again by object
 * name, so no pointers are kept between calls. The labels must be built on a page before their
 * range can be changed.
 */
#include "bench/frames/wizard/reference_range_labels.h"

#include "bench/procedures/board_check_bench.h"

#include <QBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QWidget>

namespace brenmo::zeb {

namespace {

struct TReferenceRow {
    const char* edit;
    const char* resistor;
};
constexpr TReferenceRow kRows[] = {
    {"editOporRes9", "R9"}, {"editOporRes22", "R22"}, {"editOporRes10", "R10"}, {"editOporRes23", "R23"}};

QString OhmText(int ohm)
{
    return QStringLiteral("%1 (Ом)").arg(ohm);
}

// Building and lookup both go through this name, so they cannot drift apart: "R22" and "max" give
// lblR22max.
QString LabelName(const char* resistor, const char* end)
{
    return QStringLiteral("lbl%1%2").arg(QLatin1String(resistor), QLatin1String(end));
}

QLabel* NewRangeLabel(QWidget* page, const char* resistor, const char* end, int ohm)
{
    auto* label = new QLabel(OhmText(ohm), page);
    label->setObjectName(LabelName(resistor, end));
    return label;
}

} // namespace

void BuildReferenceRangeLabels(QWidget* page)
{
    // The cast is unchecked, so the page's layout must be a box layout.
    auto* layout = static_cast<QBoxLayout*>(page->layout());
    for (const TReferenceRow& row : kRows) {
        QLineEdit* edit = page->findChild<QLineEdit*>(QLatin1String(row.edit));
        // The position is read before the edit is removed: afterwards indexOf would give -1, and
        // the new row would land at the end.
        const int at = layout->indexOf(edit);
        layout->removeWidget(edit);
        auto* line = new QHBoxLayout;
        line->addWidget(NewRangeLabel(page, row.resistor, "min", TBoardCheckBench::kDefaultRmin));
        line->addWidget(edit, 1);
        line->addWidget(NewRangeLabel(page, row.resistor, "max", TBoardCheckBench::kDefaultRmax));
        layout->insertLayout(at, line);
    }
}

void ShowReferenceRange(QWidget* page, int rmin, int rmax)
{
    for (const TReferenceRow& row : kRows) {
        ReferenceRangeLabel(page, LabelName(row.resistor, "min"))->setText(OhmText(rmin));
        ReferenceRangeLabel(page, LabelName(row.resistor, "max"))->setText(OhmText(rmax));
    }
}

QLabel* ReferenceRangeLabel(const QWidget* page, const QString& name)
{
    return page->findChild<QLabel*>(name);
}

} // namespace brenmo::zeb
