// Baseline for start-up time and memory: the least a Qt Widgets program does
// to show a maximized window with an empty table, quitting after its first paint.

#include "FirstPaint.h"

#include <QApplication>
#include <QScreen>
#include <QTableView>

int main(int argc, char *argv[])
{
    QApplication application(argc, argv);
    QTableView view;
    view.setObjectName(QStringLiteral("EmptyTable"));
    TFirstPaint first_paint([&view](QObject *watched) { return watched == view.viewport(); });
    view.setGeometry(view.screen()->availableGeometry());
    view.showMaximized();
    return QApplication::exec();
}
