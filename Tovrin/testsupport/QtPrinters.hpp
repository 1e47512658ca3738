#pragma once
// Readable failure messages for Qt values.
#include <ostream>

#include <QString>
#include <QVariant>

inline void PrintTo(const QString& text, std::ostream* os) {
    *os << '"' << text.toStdString() << '"';
}
