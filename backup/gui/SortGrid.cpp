/*
 * Provides a table whose data rows are numbered from 1, with row 0 standing for the title row; it
 * sorts by a clicked column and shows tooltips for cut-off text. A title click goes from
 * TSortHeader's release handler to TSortGrid::HeaderClick. HeaderClick lets the owner's hooks
 * refuse the sort or change its direction, reorders whole rows by a key chosen from the column's
 * contents, and repaints the title row. The header reads SortColumn and SortAscending by
 * reference, so the marker follows them. OnDrawCell, when set, paints titles and cells;
 * OnCellText, when set, supplies the tooltip text of data cells.
 */
#include "SortGrid.h"

#include <QHeaderView>
#include <QHelpEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPolygon>
#include <QStyle>
#include <QStyledItemDelegate>
#include <QToolTip>

#include <algorithm>
#include <numeric>
#include <vector>

#include "DesignScale.h"
#include "TextFormats.h"

namespace {

// Room the painting leaves beside a cell's text.
constexpr int TextMargins = 8;
// DrawSortMarker draws between 10 and 4 pixels left of the cell's right end, so 12 pixels keep a
// title's text clear of the marker.
constexpr int SortMarkerRoom = 12;

// Event filter on a table's cell area and title area that shows a cell's or title's full text as a
// tooltip only when the text does not fit its column.
class CutCellTips : public QObject {
public:
    explicit CutCellTips(QTableView* view) : QObject(view), view_(view) {}

protected:
    // Every tooltip event on a watched viewport is consumed, so the view's own tooltip never
    // appears; all other events pass on.
    bool eventFilter(QObject* watched, QEvent* e) override {
        if (e->type() != QEvent::ToolTip) return false;
        const auto* help = static_cast<QHelpEvent*>(e);
        QString text;
        int room = 0;
        QFont font;
        QHeaderView* header = view_->horizontalHeader();
        if (watched == view_->viewport()) {
            const QModelIndex index = view_->indexAt(help->pos());
            // Pointing at no cell hides any tooltip still shown for a neighbouring cell.
            if (!index.isValid()) return hide();
            const auto* grid = qobject_cast<const TSortGrid*>(view_);
            // Row numbers given to OnCellText count from 1, as everywhere in TSortGrid; a view
            // that is not a TSortGrid uses the model's text.
            text = grid && grid->OnCellText ? grid->OnCellText(index.column(), index.row() + 1)
                                            : index.data().toString();
            room = view_->columnWidth(index.column());
            font = view_->font();
        } else if (watched == header->viewport()) {
            const int col = header->logicalIndexAt(help->pos());
            if (col < 0) return hide();
            text = view_->model()->headerData(col, Qt::Horizontal).toString();
            room = header->sectionSize(col);
            // The sort marker takes the title's right end.
            const auto* grid = qobject_cast<const TSortGrid*>(view_);
            if (grid && col == grid->SortColumn) room -= SortMarkerRoom;
            font = header->font();
        } else {
            return false;
        }
        // Example: text 100 px wide needs 108 px, so in a 110 px column it fits and no tooltip is
        // shown, while in a 100 px column the tooltip appears.
        if (QFontMetrics(font).horizontalAdvance(text) + TextMargins <= room) return hide();
        QToolTip::showText(help->globalPos(), text, static_cast<QWidget*>(watched));
        return true;
    }

private:
    // Hides any tooltip and reports the event as handled, so the view shows none either.
    static bool hide() {
        QToolTip::hideText();
        return true;
    }
    QTableView* view_;
};

} // namespace

// The filter has the view as its parent and is deleted with it; one filter serves both the cell
// viewport and the title viewport.
void ShowCutCellTips(QTableView* view) {
    auto* tips = new CutCellTips(view);
    view->viewport()->installEventFilter(tips);
    view->horizontalHeader()->viewport()->installEventFilter(tips);
}

// sortColumn and sortAscending are held as references, so painting follows the owner's current
// values without the header being told; the owner must outlive the header.
TSortHeader::TSortHeader(QWidget* grid, const int& sortColumn, const bool& sortAscending,
                         std::function<void(int col)> onClick)
    : QHeaderView(Qt::Horizontal, grid), sortColumn_(sortColumn), sortAscending_(sortAscending),
      onClick_(std::move(onClick)) {
    // Clicks are ours: a clickable section would also select the column below it.
    setSectionsClickable(false);
    setHighlightSections(false);
    // A resize during a press marks the press as a drag, so its release is not taken as a click.
    connect(this, &QHeaderView::sectionResized, this, [this] { resized_ = true; });
}

void TSortHeader::paintSection(QPainter* painter, const QRect& rect, int logicalIndex) const {
    if (!rect.isValid()) return;
    QHeaderView::paintSection(painter, rect, logicalIndex);
    // The marker is drawn over the painted section inside a saved painter state, so its pen and
    // brush do not carry into later sections.
    if (logicalIndex == sortColumn_) {
        painter->save();
        TSortGrid::DrawSortMarker(*painter, rect, sortAscending_,
                                  palette().color(QPalette::Button));
        painter->restore();
    }
}

void TSortHeader::mousePressEvent(QMouseEvent* e) {
    const int x = e->position().toPoint().x();
    // When x - grip and x + grip fall in different sections, the press is within grip pixels of a
    // border.
    const int grip = style()->pixelMetric(QStyle::PM_HeaderGripMargin, nullptr, this);
    // A left press on a section edge starts a width drag, even if the mouse never moves.
    onHandle_ =
        e->button() == Qt::LeftButton && logicalIndexAt(x - grip) != logicalIndexAt(x + grip);
    // Cleared on each press, so a resize from an earlier drag does not swallow this click.
    resized_ = false;
    QHeaderView::mousePressEvent(e);
}

void TSortHeader::mouseReleaseEvent(QMouseEvent* e) {
    const bool dragEnded = onHandle_ || resized_;
    onHandle_ = resized_ = false;
    QHeaderView::mouseReleaseEvent(e);
    // The column is taken where the button is released, which may differ from where it was
    // pressed.
    const int col = logicalIndexAt(e->position().toPoint());
    // Drags, releases outside any section and clicks with a modifier key held do not sort.
    if (dragEnded || col < 0 || e->modifiers() != Qt::NoModifier) return;
    onClick_(col);
}

// The sort grid's title row also paints through the owner's hook when it has one.
class TSortGrid::Header : public TSortHeader {
public:
    // The header reads the grid's own SortColumn and SortAscending fields and forwards clicks to
    // HeaderClick.
    explicit Header(TSortGrid* grid)
        : TSortHeader(grid, grid->SortColumn, grid->SortAscending,
                      [grid](int col) { grid->HeaderClick(col); }),
          grid_(grid) {}

protected:
    void paintSection(QPainter* painter, const QRect& rect, int logicalIndex) const override {
        if (!rect.isValid()) return;
        // Without the hook, the title row paints as a plain TSortHeader, marker included; with the
        // hook, the hook paints the whole section as row 0 and no marker is added.
        if (!grid_->OnDrawCell) return TSortHeader::paintSection(painter, rect, logicalIndex);
        painter->save();
        // Clipping keeps the hook's drawing inside its section.
        painter->setClipRect(rect);
        grid_->OnDrawCell(*painter, logicalIndex, 0, rect);
        painter->restore();
    }

private:
    TSortGrid* grid_;
};

// Data cells: painted completely by the owner's hook when it has one.
class TSortGrid::Delegate : public QStyledItemDelegate {
public:
    explicit Delegate(TSortGrid* grid) : QStyledItemDelegate(grid), grid_(grid) {}

    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override {
        if (!grid_->OnDrawCell) {
            QStyledItemDelegate::paint(painter, option, index);
            return;
        }
        painter->save();
        painter->setClipRect(option.rect);
        // Model rows are shifted by one, because row 0 is the title row.
        grid_->OnDrawCell(*painter, index.column(), index.row() + 1, option.rect);
        painter->restore();
    }

private:
    TSortGrid* grid_;
};

// Starts with one empty data row and an empty title item per column, so Cell and SetCell find
// items to use.
TSortGrid::TSortGrid(int colCount, QWidget* parent) : QTableWidget(0, colCount, parent) {
    setHorizontalHeader(new Header(this));
    verticalHeader()->hide();
    // A minimum of 1 px lets the fixed row height set just below take effect, however small
    // DesignScale makes it.
    verticalHeader()->setMinimumSectionSize(1);
    verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    verticalHeader()->setDefaultSectionSize(DesignScale::Px(15));
    // Columns may shrink to 0 px without being hidden; hiding is done by SetColWidth with a
    // negative width.
    horizontalHeader()->setMinimumSectionSize(0);
    setItemDelegate(new Delegate(this));
    // Cells are set only from code, and the user selects one cell at a time.
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setSelectionBehavior(QAbstractItemView::SelectItems);
    setWordWrap(false);
    setSortingEnabled(false);
    for (int c = 0; c < colCount; ++c) {
        setHorizontalHeaderItem(c, new QTableWidgetItem());
        setColumnWidth(c, DesignScale::Px(150));
    }
    SetRowCount(2);
    ShowCutCellTips(this);
}

// n counts the title row: SetRowCount(3) leaves two data rows, and 0 or 1 leaves none. Added rows
// get an empty item in every column, and rows past the new count are dropped.
void TSortGrid::SetRowCount(int n) {
    const int data = n > 1 ? n - 1 : 0;
    const int old = rowCount();
    setRowCount(data);
    for (int r = old; r < data; ++r)
        for (int c = 0; c < columnCount(); ++c)
            setItem(r, c, new QTableWidgetItem());
}

// Out-of-range columns and rows without an item give an empty string.
QString TSortGrid::Cell(int col, int row) const {
    if (col < 0 || col >= columnCount()) return {};
    if (row == 0) {
        const QTableWidgetItem* h = horizontalHeaderItem(col);
        return h ? h->text() : QString();
    }
    const QTableWidgetItem* it = item(row - 1, col);
    return it ? it->text() : QString();
}

void TSortGrid::SetCell(int col, int row, const QString& text) {
    if (col < 0 || col >= columnCount() || row < 0) return;
    if (row == 0) {
        horizontalHeaderItem(col)->setText(text);
        return;
    }
    // Writing below the last row grows the table: with 3 data rows, SetCell(c, 5, t) calls
    // SetRowCount(6), which gives 5 data rows.
    if (row > rowCount()) SetRowCount(row + 1);
    QTableWidgetItem* it = item(row - 1, col);
    // A cell without an item gets one here.
    if (!it) {
        it = new QTableWidgetItem();
        setItem(row - 1, col, it);
    }
    it->setText(text);
}

// Unlike SetRowCount, rows counts data rows only and is at least 1. text is asked for each cell
// with 1-based row numbers, and existing items are reused.
void TSortGrid::FillRows(int rows, const std::function<QString(int col, int row)>& text) {
    rows = qMax(rows, 1);
    setRowCount(rows);
    const int cols = columnCount();
    // Each cell would tell the view of its change on its own; with many rows that costs more
    // than making the items, so the view hears of all of them at once.
    QAbstractItemModel* m = model();
    // The earlier blocking state is put back afterwards, not cleared, so a model the caller had
    // blocked stays blocked.
    const bool wasBlocked = m->blockSignals(true);
    for (int r = 0; r < rows; ++r)
        for (int c = 0; c < cols; ++c) {
            QString t = text(c, r + 1);
            if (QTableWidgetItem* it = item(r, c))
                it->setText(t);
            else
                setItem(r, c, t.isEmpty() ? new QTableWidgetItem() : new QTableWidgetItem(t));
        }
    m->blockSignals(wasBlocked);
    // One notice spanning every filled cell replaces the per-cell notices that were blocked.
    Q_EMIT m->dataChanged(m->index(0, 0), m->index(rows - 1, cols - 1));
}

// Returns the 1-based current row; with no current cell the first data row counts as current, or 0
// when the table has no data rows.
int TSortGrid::Row() const {
    return currentRow() < 0 ? (rowCount() > 0 ? 1 : 0) : currentRow() + 1;
}

// Column 0 is reported when no cell is current, matching Row().
int TSortGrid::Col() const {
    return currentColumn() < 0 ? 0 : currentColumn();
}

void TSortGrid::currentChanged(const QModelIndex& current, const QModelIndex& previous) {
    QTableWidget::currentChanged(current, previous);
    // Without a current cell the first cell shows the focus (Row() and Col()); the view
    // repaints only the cells it knew as current, so that one is repainted here.
    if ((!current.isValid() || !previous.isValid()) && rowCount() > 0)
        viewport()->update(visualRect(model()->index(0, 0)));
}

// Rows outside 1..rowCount() are ignored; the column is not checked here.
void TSortGrid::SetFocusCell(int col, int row) {
    if (row >= 1 && row <= rowCount()) setCurrentCell(row - 1, col);
}

void TSortGrid::DeleteRow(int row) {
    if (row >= 1 && row <= rowCount()) removeRow(row - 1);
}

// A hidden column reports -1, which SetColWidth takes back as hidden, so a width can be saved and
// restored as one number.
int TSortGrid::ColWidth(int col) const {
    return isColumnHidden(col) ? -1 : columnWidth(col);
}

void TSortGrid::SetColWidth(int col, int width) {
    if (width < 0) {
        setColumnHidden(col, true);
        return;
    }
    setColumnHidden(col, false);
    setColumnWidth(col, width);
}

// Row numbers are 1-based and ascending; a row counts only when the selection model reports it as
// selected whole.
QList<int> TSortGrid::SelectedRows() const {
    QList<int> rows;
    for (const QModelIndex& i : selectionModel()->selectedRows())
        rows << i.row() + 1;
    std::sort(rows.begin(), rows.end());
    return rows;
}

// Kinds are tried from Numeric to Time, and the first one that every cell parses as wins, so a
// column of plain numbers never sorts as dates. An empty list counts as Numeric, and one cell that
// no kind parses makes the column Text.
TSortGrid::SortKind TSortGrid::ColumnKind(const QStringList& cells) {
    const auto all = [&](auto converts) {
        return std::all_of(cells.begin(), cells.end(), converts);
    };
    if (all([](const QString& s) { return TextFormats::ParseFloat(s).has_value(); }))
        return SortKind::Numeric;
    if (all([](const QString& s) { return TextFormats::ParseDateTime(s).has_value(); }))
        return SortKind::DateTime;
    if (all([](const QString& s) { return TextFormats::ParseTime(s).has_value(); }))
        return SortKind::Time;
    return SortKind::Text;
}

void TSortGrid::SortByColumn(int col, bool ascending) {
    const int rows = rowCount();
    const int cols = columnCount();
    // With fewer than two data rows there is nothing to reorder, and OnRowsSorted is not called.
    if (col < 0 || col >= cols || rows < 2) return;

    QStringList cells;
    for (int r = 0; r < rows; ++r)
        cells << Cell(col, r + 1);
    const SortKind kind = ColumnKind(cells);

    // Each row's sort key, converted once.
    std::vector<double> number(rows);
    std::vector<QDateTime> stamp(rows);
    std::vector<QTime> time(rows);
    for (int r = 0; r < rows; ++r) {
        switch (kind) {
        case SortKind::Numeric:
            // The dereferences hold because ColumnKind has just checked that every cell parses as
            // this kind.
            number[r] = *TextFormats::ParseFloat(cells[r]);
            break;
        case SortKind::DateTime:
            stamp[r] = *TextFormats::ParseDateTime(cells[r]);
            break;
        case SortKind::Time:
            time[r] = *TextFormats::ParseTime(cells[r]);
            break;
        case SortKind::Text:
            break;
        }
    }
    const auto less = [&](int a, int b) {
        switch (kind) {
        case SortKind::Numeric:
            return number[a] < number[b];
        case SortKind::DateTime:
            return stamp[a] < stamp[b];
        case SortKind::Time:
            return time[a] < time[b];
        case SortKind::Text:
            break;
        }
        // Text is compared ignoring case; compared as text, "10" would come before "9", which the
        // Numeric kind avoids.
        return cells[a].compare(cells[b], Qt::CaseInsensitive) < 0;
    };
    std::vector<int> order(rows);
    std::iota(order.begin(), order.end(), 0);
    // Stable sorting keeps rows with equal keys in their current order. Descending swaps the
    // arguments instead of reversing the result, so equal rows keep that order in both directions.
    // Example: keys 10, 9, 2 sorted ascending give order 2, 1, 0.
    std::stable_sort(order.begin(), order.end(),
                     [&](int a, int b) { return ascending ? less(a, b) : less(b, a); });

    // Whole rows move, items and all.
    std::vector<std::vector<QTableWidgetItem*>> taken(rows, std::vector<QTableWidgetItem*>(cols));
    // Every item is taken out first, because setItem would delete an item still sitting in its
    // target cell.
    for (int r = 0; r < rows; ++r)
        for (int c = 0; c < cols; ++c)
            taken[r][c] = takeItem(r, c);
    // order[r] is the old row that lands at row r.
    for (int r = 0; r < rows; ++r)
        for (int c = 0; c < cols; ++c)
            setItem(r, c, taken[order[r]][c]);
    // The hook gets the same 0-based mapping, so the owner can reorder data it keeps per row.
    if (OnRowsSorted) OnRowsSorted(order);
}

void TSortGrid::HeaderClick(int col) {
    if (col < 0 || col >= columnCount()) return;
    TSortOptions options;
    // Clicking the sorted column flips the direction; any other column starts ascending.
    options.Ascending = col == SortColumn ? !SortAscending : true;
    // OnClickSort may change Ascending or clear CanSort to refuse the sort; the 0 it receives is
    // the title row.
    if (OnClickSort) OnClickSort(col, 0, options);
    if (!options.CanSort) return;
    // The direction is stored even when the table is too short to sort, while SortColumn changes
    // only after a sort has run.
    SortAscending = options.Ascending;
    if (rowCount() >= 2) {
        // OnBeginSort gets a second chance to refuse, just before the rows move.
        if (OnBeginSort) OnBeginSort(col, options);
        if (options.CanSort) {
            SortByColumn(col, options.Ascending);
            SortColumn = col;
        }
    }
    // Repainting the title row moves and turns the marker, which the header draws from SortColumn
    // and SortAscending.
    horizontalHeader()->viewport()->update();
}

void TSortGrid::DrawSortMarker(QPainter& painter, const QRect& cell, bool ascending,
                               const QColor& fill) {
    // Right and bottom edges as the cell's outer bounds.
    const int r = cell.left() + cell.width();
    const int t = cell.top();
    const int b = cell.top() + cell.height();
    QPolygon marker;
    // Ascending points up: the apex sits 7 px left of the right end and 3 px below the top, and
    // the base sits 4 px above the bottom. Example: a cell at x 0 and y 0, 100 wide and 20 high,
    // gives (93,3), (90,16) and (96,16).
    if (ascending)
        marker << QPoint(r - 7, t + 3) << QPoint(r - 10, b - 4) << QPoint(r - 4, b - 4);
    else
        marker << QPoint(r - 10, t + 3) << QPoint(r - 7, b - 4) << QPoint(r - 4, t + 3);
    // Pen and brush are changed without being restored, so callers such as TSortHeader save and
    // restore the painter around this call.
    painter.setPen(Qt::black);
    painter.setBrush(fill);
    painter.drawPolygon(marker);
}
