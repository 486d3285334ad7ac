/*
 * Shows the text in a blocking toolkit message box with only an OK button. The box is titled with
 * the application's name and owned by the active window, if there is one.
 */
#include "PlainMessageBox.h"

#include <QApplication>
#include <QMessageBox>

void show_plain_message_box(const QString &text)
{
    QMessageBox box(QMessageBox::NoIcon, QApplication::applicationName(), text, QMessageBox::Ok,
                    QApplication::activeWindow());
    box.setObjectName(QStringLiteral("PlainMessageBox"));
    box.exec();
}
