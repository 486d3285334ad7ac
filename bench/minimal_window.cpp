// Baseline for start-up time and memory: the least a Qt Widgets program does
// to show a maximized window with an empty table, quitting after its first paint.

#include "QuitAfterPaint.h"

#include <QApplication>
#include <QScreen>
#include <QTableView>

int main(int argc, char *argv[])
{
    QApplication application(argc, argv);
    QTableView view;
    view.setObjectName(QStringLiteral("EmptyTable"));
    TQuitAfterPaint quit_after_paint;
    view.viewport()->installEventFilter(&quit_after_paint);
    view.setGeometry(view.screen()->availableGeometry());
    view.showMaximized();
    return QApplication::exec();
}
