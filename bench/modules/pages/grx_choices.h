#pragma once
// The resistance pages' choices and the driver's codes: sensor items "Pt100", "Pt500",
// "Pt1000" are codes 1, 2, 4; point items "-50", "30", "70", "130" are codes 4, 0, 1, 2.

#include <QStringList>

namespace brenmo::zeb {

int GRXSensorCodeOfItem(int item);
// -1 for a code the list does not offer.
int GRXSensorItemOfCode(int code);
int GRXPointCodeOfItem(int item);
int GRXPointItemOfCode(int code);

QStringList GRXSensorItems();
QStringList GRXPointItems();
// The W100 choices of a sensor item (items 3 and 4 are copper sensors the lists do not offer).
QStringList GRXW100Items(int sensorItem);

} // namespace brenmo::zeb
