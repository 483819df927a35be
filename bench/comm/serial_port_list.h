#pragma once
// The ports a link frame offers: the classic names "COM1" to "COM4" (the server maps them to
// devices through its [Com] settings) followed by the serial devices present on this machine.
// The operator may also type any path.

#include <QString>
#include <QStringList>

namespace brenmo::zeb {

// /dev/ttyUSB*, /dev/ttyACM* and those /dev/ttyS* that have a UART behind them (the kernel
// makes ttyS nodes for every possible port; sysfs "type" 0 means no hardware), in the order
// ttyS, ttyUSB, ttyACM, each by number.
QStringList PresentSerialDevices(const QString& devDir = QStringLiteral("/dev"),
                                 const QString& sysTtyDir = QStringLiteral("/sys/class/tty"));

QStringList SerialPortChoices();

// The speeds of the speed list, fastest first.
QStringList SerialSpeedChoices();

} // namespace brenmo::zeb
