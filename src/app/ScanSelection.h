#pragma once

#include "data/GageTable.h"

#include <QObject>
#include <QString>

#include <set>
#include <vector>

#include <functional>

class QAbstractItemModel;
class TGageGrid;

// Which of the list's selected gages came in by scan, so that a check-in
// returns what the operator meant. The first scan of a sequence (after a
// check-in, after Escape, or once no scanned gage is selected any more, as
// after a click on another row) starts a fresh selection; later scans add to
// it. Rows the operator adds by hand meanwhile (Ctrl-click, Space, Shift) stay
// with it on purpose. Gages are known by their key (TGageKey), so a re-read
// of the list keeps them.
class TScanSelection : public QObject
{
    Q_OBJECT

public:
    explicit TScanSelection(TGageGrid *grid, QObject *owner = nullptr);

    // The grid row of the listed gage the code names: its serial number (any
    // case) first, as scanners read the label, then its Gage_ID; 0 when none.
    int FindRow(const QString &code) const;
    // The same in any model of the list, such as the whole list behind a filter.
    static int FindRow(const QAbstractItemModel *model, const QString &code);
    // What a scanned code does, as the notice beside the scan box says it:
    // the listed gage it names joins the selection (the notice is empty, or
    // says how many rows a fresh selection left out); a code that names no
    // listed gage beeps, and the notice says why: unlisted words it for a
    // gage of the table that the list leaves out (its serial number, whether
    // it is out, whether it is in service); otherwise no gage has the code.
    using TUnlisted = std::function<QString(const QString &serial, bool out, bool active)>;
    QString ScanCode(const QString &code, const TUnlisted &unlisted);
    // Selects the gage on grid row `row` as scanned and focuses it; returns
    // how many rows selected before it let go when it started afresh.
    int Scan(int row);
    // These gages leave the sequence, as after their check-in; with none left
    // in it, the next scan starts afresh.
    void Forget(const std::vector<qint64> &gage_ids);
    // Drops the selection and the sequence.
    void Clear();
    // Selected rows that came in by scan.
    int ScannedCount() const;
    // "3 selected", "3 scanned", "4 selected: 3 scanned, 1 by hand".
    QString CountText() const;

private:
    bool scanned(int row) const;

    TGageGrid *m_grid;
    std::set<TGageKey> m_scanned;
};
