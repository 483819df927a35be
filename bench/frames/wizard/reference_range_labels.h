#pragma once
// The reference-resistance tab of the measuring-board wizards: each of the four reference edits
// stands between the least and the greatest value the check accepts (lblR9min … lblR23max), so
// the operator sees the range before typing a resistor the check would refuse.

#include <QString>

class QLabel;
class QWidget;

namespace brenmo::zeb {

// Puts the range labels round the reference edits of PAGE, the tab as the skeleton laid it out
// (each edit a row of its own); they read the check's default range until the tab is shown.
void BuildReferenceRangeLabels(QWidget* page);
// The labels of PAGE show the range [RMIN, RMAX], in Ohm.
void ShowReferenceRange(QWidget* page, int rmin, int rmax);
// A range label of PAGE by name, e.g. "lblR9min"; null when there is none.
QLabel* ReferenceRangeLabel(const QWidget* page, const QString& name);

} // namespace brenmo::zeb
