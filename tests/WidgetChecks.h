#pragma once

// Checks shared by the window tests.

#include <QLabel>
#include <QTest>

#include <initializer_list>

struct TLabelText
{
    const char *name;
    QString text;
};

// Every named label exists in the window and shows its text.
inline void compare_label_texts(const QWidget &window, std::initializer_list<TLabelText> labels)
{
    for (const TLabelText &label : labels) {
        const auto *widget = window.findChild<QLabel *>(QLatin1String(label.name));
        QVERIFY2(widget, label.name);
        QCOMPARE(widget->text(), label.text);
    }
}
