#pragma once

#include <QString>

// The toolkit's plain message dialog: one OK button, the application's name
// as its title. TApplication installs it as the plain message hook.
void show_plain_message_box(const QString &text);
