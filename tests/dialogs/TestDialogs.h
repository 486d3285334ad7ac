#pragma once

#include <QApplication>
#include <QObject>
#include <QTest>
#include <QTimer>
#include <QWidget>

#include <functional>
#include <memory>

// Runs act on the next modal window once it is up, while the caller sits in
// its exec(). A window that never comes fails the test instead of hanging it.
inline void when_modal(std::function<void(QWidget *)> act)
{
    auto *timer = new QTimer;
    auto tries = std::make_shared<int>(0);
    QObject::connect(timer, &QTimer::timeout, timer, [timer, tries, act] {
        QWidget *modal = QApplication::activeModalWidget();
        if (modal && modal->isVisible()) {
            timer->deleteLater();
            timer->stop();
            act(modal);
            return;
        }
        if (++*tries > 500) {
            timer->stop();
            timer->deleteLater();
            QFAIL("no modal window appeared");
        }
    });
    timer->start(10);
}

class TestDialogs : public QObject
{
    Q_OBJECT

private slots:
    // Message box
    void layout_at_creation();
    void message_types_data();
    void message_types();
    void type_outside_range_has_no_button_data();
    void type_outside_range_has_no_button();
    void mess_sizes_and_texts();
    void text_colour_beats_the_style();
    void real_box_answers_data();
    void real_box_answers();
    void show_msg_real_box();
    void show_msg_through_seam();

    // File dialog
    void filter_text_data();
    void filter_text();
    void qt_filters_data();
    void qt_filters();
    void pick_file_seam();
    void pick_file_real_dialog_data();
    void pick_file_real_dialog();
};
