#pragma once

#include <QColor>
#include <QTableView>

#include <functional>

// States a grid cell is painted in.
enum class TCellState
{
    Normal,
    Focused,
    Selected,
    Fixed,
    FixedSelected,
};

struct TCellLayout
{
    QColor Fill;
    QColor FontColor;
};

// The list grid: whole-row selection of several rows, not necessarily adjacent
// (ctrl-click), a focused cell apart from the selection, cell colours from a
// handler. Grid row 0 is the header; grid row r >= 1 is model row r - 1.
class TGageGrid : public QTableView
{
    Q_OBJECT

public:
    explicit TGageGrid(QWidget *parent = nullptr);

    using TGetCellLayout =
        std::function<void(int col, int row, TCellLayout &layout, TCellState state)>;
    TGetCellLayout OnGetCellLayout;

    // Grid row of the focused cell; 0 when no cell has the focus.
    int FocusedRow() const;
    int SelectedRowCount() const;
    // The i-th selected grid row, in ascending row order.
    int SelectedRow(int i) const;
    QList<int> SelectedRows() const;
    QVariant Cells(int col, int row) const;
    void ClearRowSelect();

    // Column widths, order and visibility as text; a text the grid cannot read
    // leaves the layout as it is.
    QString ColumnStates() const;
    // The widths the grid starts with before any stored layout applies.
    void SetDesignLayout();
    void SetColumnStates(const QString &states);
};
