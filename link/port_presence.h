#pragma once

#include <QString>

class QSerialPort;

// Why an open port's device is gone though nothing has been sent on it, or nothing while it is
// there. Each system tells this its own way: a file per platform behind this header.
QString device_gone(const QSerialPort &port, const QString &name);
