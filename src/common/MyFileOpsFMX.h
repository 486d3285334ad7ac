#pragma once

#include <QString>
#include <QStringList>

// Runs the file-open dialog and gives the chosen file's full path, or an
// empty string when the dialog is cancelled. The filter offers type_name
// files of the extension and all files.
QString pick_file(const QString &title, const QString &type_name, const QString &extension,
                  const QString &initial_folder);

// The same for a file to write: the file-save dialog, which asks before an
// existing file is replaced and adds the extension to a name typed without one.
QString pick_save_file(const QString &title, const QString &type_name, const QString &extension,
                       const QString &initial_folder);

// The filter in the Windows form: "Text|patterns|Text|patterns", patterns
// separated by ';'.
QString pick_file_filter(const QString &type_name, const QString &extension);

// The same filter as QFileDialog name filters: one "Text (patterns)" entry
// per pair, patterns separated by spaces; "*.*" means every file.
QStringList qt_name_filters(const QString &windows_filter);

// What the last pick_file or pick_save_file call asked for.
struct TPickFileCall
{
    QString title;
    QString type_name;
    QString extension;
    QString initial_folder;
    QStringList name_filters;
    QString default_suffix;
};

// Tests queue the dialogs' answers here (an empty string is a cancelled
// dialog); a queued answer is returned instead of showing the dialog.
void pick_file_set_next(const QString &path);
TPickFileCall pick_file_last_call();
