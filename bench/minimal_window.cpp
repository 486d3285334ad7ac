// Baseline for start-up time and memory: the least a Qt Widgets program does
// to show a maximized window with an empty table, quitting after its first paint.

#include <QApplication>
#include <QEvent>
#include <QScreen>
#include <QTableView>
#include <QTimer>

namespace {

class TQuitAfterPaint : public QObject
{
public:
    using QObject::QObject;
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::Paint)
            QTimer::singleShot(0, qApp, &QCoreApplication::quit);
        return QObject::eventFilter(watched, event);
    }
};

} // namespace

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
