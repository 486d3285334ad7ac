#pragma once

#include "data/GageTable.h"

#include <QColor>
#include <QTableView>

#include <functional>
#include <optional>

// States a grid cell is painted in.
enum class TCellState
{
    Normal,
    Focused,
    Selected,
};

struct TCellLayout
{
    QColor Fill;
    QColor FontColor;
};

// The list grid: whole-row selection of several rows, not necessarily adjacent
// (ctrl-click), a focused cell apart from the selection, cell colours from a
// handler, sorting by a click on a column's header (again: the other way).
// Grid row 0 is the header; grid row r >= 1 is model row r - 1, as shown.
class TGageGrid : public QTableView
{
    Q_OBJECT

public:
    explicit TGageGrid(QWidget *parent = nullptr);

    using TGetCellLayout =
        std::function<void(int col, int row, TCellLayout &layout, TCellState state)>;
    TGetCellLayout OnGetCellLayout;

    // The one crossing between grid rows and model rows.
    static int ModelRow(int grid_row) { return grid_row - 1; }
    static int GridRow(int model_row) { return model_row + 1; }

    // Grid row of the focused cell; 0 when no cell has the focus.
    int FocusedRow() const;
    int SelectedRowCount() const;
    // The selected grid rows, in ascending order.
    QList<int> SelectedRows() const;
    // The gage on the grid row; none for row 0 or a row past the end.
    std::optional<TGageKey> GageKey(int row) const;
    // Its Gage_ID; none where the cell holds no whole number.
    std::optional<qint64> GageId(int row) const;
    QVariant Cells(int col, int row) const;
    void ClearRowSelect();
    // Adds the grid rows to the selection.
    void SelectRows(const QList<int> &rows);
    // Moves the focused cell without touching the selection; row 0: none.
    void SetFocusedCell(int col, int row);

    // Column widths, order, visibility and the sort as text; a text the grid
    // cannot read leaves the layout as it is. With keep_sort the rows stay in
    // the order they are shown in; otherwise the stored sort applies.
    QString ColumnStates() const;
    // The layout the grid starts with before any stored layout applies: the
    // widths fit the first rows' contents once there are rows.
    void SetDesignLayout();
    bool SetColumnStates(const QString &states, bool keep_sort);
    // The column whose width gives way first when the design layout is too
    // wide (long free texts); -1: only the widest give way.
    void SetGivesWayFirst(int column) { m_gives_way = column; }
    // Shows the order the rows are in, without sorting them.
    void ShowSort(int column, Qt::SortOrder order);

    void setModel(QAbstractItemModel *model) override;

    // Numbers the list's paints, 0 while it is not painting: every cell of a
    // row asks OnGetCellLayout, which may keep what it worked out for the row
    // for the rest of that paint.
    quint64 PaintNumber() const { return m_painting ? m_paints : 0; }

protected:
    void paintEvent(QPaintEvent *event) override;
    // Keys move the focused row and leave the selection alone, so that moving
    // about the list never drops a scanned gage: Space adds or takes away the
    // focused row, Shift with a movement adds each row it moves onto. The mouse
    // works as usual: a click selects that row alone, Ctrl-click adds or takes
    // away a row, Shift-click adds a range.
    QItemSelectionModel::SelectionFlags selectionCommand(const QModelIndex &index,
                                                         const QEvent *event) const override;

private:
    void fit_columns();
    void sort_rows(int column, Qt::SortOrder order);

    quint64 m_paints = 0;
    bool m_painting = false;
    bool m_fit_pending = false;
    bool m_keeping_sort = false;
    int m_gives_way = -1;
};
