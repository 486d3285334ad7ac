#include "Style.h"

#include <QFile>

QString quenby_style_sheet()
{
    QFile file(QStringLiteral(":/quenby/quenby.qss"));
    if (!file.open(QIODevice::ReadOnly))
        return QString();
    return QString::fromUtf8(file.readAll());
}
