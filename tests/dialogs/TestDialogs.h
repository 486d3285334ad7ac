/*
 * Declares the dialog test class, whose private slots Qt Test runs as tests. Each slot ending in
 * _data only fills a data table, and the slot of the same name without _data then runs once for
 * every row of that table.
 */
#pragma once

#include "Modal.h"

#include <QObject>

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
    void long_texts_wrap_and_the_box_grows_data();
    void long_texts_wrap_and_the_box_grows();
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
