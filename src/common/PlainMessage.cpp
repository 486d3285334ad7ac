#include "PlainMessage.h"

#include <QApplication>
#include <QMessageBox>

#include <cstdio>

namespace {
TPlainMessageCapture *active_capture = nullptr;
}

TPlainMessageCapture::TPlainMessageCapture() : m_previous(active_capture)
{
    active_capture = this;
}

TPlainMessageCapture::~TPlainMessageCapture()
{
    active_capture = m_previous;
}

void show_plain_message(const QString &text)
{
    if (active_capture) {
        active_capture->m_texts.append(text);
        return;
    }
    // A console tool (quenby-admin) has no windows: the text goes to stderr.
    if (!qobject_cast<QApplication *>(QCoreApplication::instance())) {
        std::fprintf(stderr, "%s\n",
                     qPrintable(QString(text).replace(QLatin1String("\r\n"), QLatin1String("\n"))));
        return;
    }
    QMessageBox box(QMessageBox::NoIcon, QApplication::applicationName(), text, QMessageBox::Ok,
                    QApplication::activeWindow());
    box.setObjectName(QStringLiteral("PlainMessageBox"));
    box.exec();
}
