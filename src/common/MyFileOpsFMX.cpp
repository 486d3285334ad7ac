/*
 * Wraps Qt's file dialog for open and save choices described by a type name and an extension. Each
 * call builds a '|'-separated filter with pick_file_filter, turns it into Qt name filters with
 * qt_name_filters, and records its inputs in last_call. When a test has queued paths with
 * pick_file_set_next, the next queued path is returned instead of showing the dialog.
 * pick_file_last_call lets a test read what the latest call asked for, whether or not a dialog
 * showed.
 */
#include "MyFileOpsFMX.h"

#include <QApplication>
#include <QFileDialog>
#include <QFileInfo>
#include <QQueue>

namespace {

// Queued answers are taken first in, first out, one per call.
QQueue<QString> queued_paths;
TPickFileCall last_call;

QString without_first_dot(const QString &extension)
{
    // Removes only the first dot, so ".txt" and "txt" both give "txt" and ".tar.gz" gives
    // "tar.gz".
    QString e = extension;
    const qsizetype dot = e.indexOf(QLatin1Char('.'));
    if (dot >= 0)
        e.remove(dot, 1);
    return e;
}

QString qt_pattern(const QString &pattern)
{
    // On Windows "*.*" also matches names without a dot.
    return pattern == QLatin1String("*.*") ? QStringLiteral("*") : pattern;
}

// Strips the trailing "(...)" of the shown text: Qt reads the patterns from
// the last parentheses, so they must be ours.
QString shown_text(const QString &text)
{
    // "Text Files (*.txt)" gives "Text Files"; text that does not end in ')' is returned trimmed.
    const QString trimmed = text.trimmed();
    if (trimmed.endsWith(QLatin1Char(')'))) {
        const qsizetype open = trimmed.lastIndexOf(QLatin1Char('('));
        if (open >= 0)
            return trimmed.left(open).trimmed();
    }
    return trimmed;
}

} // namespace

// "Text" with ".txt" gives "Text Files (*.txt)|*.txt|All Files (*.*)|*.*": pairs of shown text and
// patterns, separated by '|'.
QString pick_file_filter(const QString &type_name, const QString &extension)
{
    const QString e = without_first_dot(extension);
    return type_name + QStringLiteral(" Files (*.") + e + QStringLiteral(")|*.") + e +
           QStringLiteral("|All Files (*.*)|*.*");
}

QStringList qt_name_filters(const QString &windows_filter)
{
    QStringList filters;
    const QStringList parts = windows_filter.split(QLatin1Char('|'));
    // Steps through the parts two at a time as shown text and patterns; a trailing odd part is
    // dropped.
    for (qsizetype i = 0; i + 1 < parts.size(); i += 2) {
        QStringList patterns;
        // Patterns are split at ';' and duplicates are removed. The pair "All Files (*.*)" and
        // "*.*" becomes "All Files (*)", and "*.a; *.b" becomes "(*.a *.b)".
        for (const QString &pattern : parts.at(i + 1).split(QLatin1Char(';'), Qt::SkipEmptyParts)) {
            const QString qt = qt_pattern(pattern.trimmed());
            if (!qt.isEmpty() && !patterns.contains(qt))
                patterns.append(qt);
        }
        // A pair with no usable pattern produces no filter.
        if (patterns.isEmpty())
            continue;
        QString text = shown_text(parts.at(i));
        // When the shown text is empty, the patterns themselves name the filter.
        if (text.isEmpty())
            text = patterns.join(QLatin1Char(' '));
        filters.append(text + QStringLiteral(" (") + patterns.join(QLatin1Char(' ')) +
                       QLatin1Char(')'));
    }
    return filters;
}

void pick_file_set_next(const QString &path)
{
    queued_paths.enqueue(path);
}

TPickFileCall pick_file_last_call()
{
    return last_call;
}

namespace {

QString run_file_dialog(QFileDialog::AcceptMode mode, const QString &title,
                        const QString &type_name, const QString &extension,
                        const QString &initial_folder)
{
    const QString e = without_first_dot(extension);
    // A wildcard is no suffix to append to a typed name.
    const bool real_suffix =
        !e.isEmpty() && !e.contains(QLatin1Char('*')) && !e.contains(QLatin1Char('?'));
    // Recorded before the queue is checked, so a test sees the filters and suffix even when no
    // dialog opens.
    last_call = TPickFileCall{title,
                              type_name,
                              extension,
                              initial_folder,
                              qt_name_filters(pick_file_filter(type_name, extension)),
                              real_suffix ? e : QString()};
    if (!queued_paths.isEmpty())
        return queued_paths.dequeue();

    QFileDialog dialog(QApplication::activeWindow());
    dialog.setObjectName(QStringLiteral("PickFileDialog"));
    // Qt's own dialog: the same on every desktop and under the offscreen platform.
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    dialog.setAcceptMode(mode);
    // Open accepts only an existing file; save accepts any name, including one that does not exist
    // yet.
    dialog.setFileMode(mode == QFileDialog::AcceptOpen ? QFileDialog::ExistingFile
                                                       : QFileDialog::AnyFile);
    if (!title.isEmpty())
        dialog.setWindowTitle(title);
    dialog.setNameFilters(last_call.name_filters);
    // With extension ".txt", a typed "notes" comes back as "notes.txt". An empty suffix adds
    // nothing.
    dialog.setDefaultSuffix(last_call.default_suffix);
    if (!initial_folder.isEmpty())
        dialog.setDirectory(initial_folder);
    // Cancel returns an empty string, as does an empty selection.
    if (dialog.exec() != QDialog::Accepted)
        return QString();
    const QStringList chosen = dialog.selectedFiles();
    // The first selected file is returned as an absolute path.
    return chosen.isEmpty() ? QString() : QFileInfo(chosen.first()).absoluteFilePath();
}

} // namespace

QString pick_file(const QString &title, const QString &type_name, const QString &extension,
                  const QString &initial_folder)
{
    return run_file_dialog(QFileDialog::AcceptOpen, title, type_name, extension, initial_folder);
}

QString pick_save_file(const QString &title, const QString &type_name, const QString &extension,
                       const QString &initial_folder)
{
    return run_file_dialog(QFileDialog::AcceptSave, title, type_name, extension, initial_folder);
}
