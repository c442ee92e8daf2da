// The sortable grid and the action table's sorting, painting and per-row commands.
#include <QAction>
#include <QApplication>
#include <QHeaderView>
#include <QImage>
#include <QPaintEvent>
#include <QPlainTextEdit>
#include <QSignalSpy>
#include <QToolButton>
#include <QToolTip>
#include <QtTest/QTest>
#include <gtest/gtest.h>

#include "SortGrid.h"
#include "WindowFixture.h"
#include "ZipComponent.h"

namespace {

// Collects one column's texts from grid row 1 to the last row. Row 0 is left out because data rows
// start at 1: the visualRect calls below turn grid row r into model row r - 1.
QStringList column(const TSortGrid& g, int col) {
    QStringList out;
    for (int r = 1; r < g.RowCount(); ++r)
        out << g.Cell(col, r);
    return out;
}

// Sizes the grid to the cells plus row 0 and writes each cell into column col. Column 0 gets the
// cell's index in the input, so after a sort every row can be traced back to its cell; for {"b",
// "A"}, rows 1 and 2 get "0" and "1".
void fill(TSortGrid& g, int col, const QStringList& cells) {
    g.SetRowCount(int(cells.size()) + 1);
    for (int r = 0; r < cells.size(); ++r) {
        g.SetCell(col, r + 1, cells[r]);
        g.SetCell(0, r + 1, QString::number(r)); // where each row came from
    }
}

// The middle of the column's header section, taken from the header viewport's own coordinates, so
// it stays right after a width change.
QPoint headerPoint(const TSortGrid& g, int col) {
    const QHeaderView* h = g.horizontalHeader();
    return {h->sectionViewportPosition(col) + h->sectionSize(col) / 2, h->height() / 2};
}

// Sends a real press and release to the header's viewport, so the grid's own mouse handling
// decides whether it sorts; by default this is a plain left click.
void clickHeader(TSortGrid& g, int col, Qt::KeyboardModifiers mods = {},
                 Qt::MouseButton button = Qt::LeftButton) {
    QTest::mouseClick(g.horizontalHeader()->viewport(), button, mods, headerPoint(g, col));
}

// The whole column chooses the comparison: numeric, else date-time, else time, else text.
TEST(SortGridSort, EachKindOrdersAsItsValuesAndWholeRowsMove) {
    // One grid of three columns serves every case; each fill resets its row count, so no case sees
    // the rows of the one before.
    TSortGrid g(3);
    // The cells in input order and the order an ascending sort of column 2 must give. In the first
    // case a comma is the decimal point, so the values compare as -1 < 2.5 < 9 < 10; compared as
    // text they would come out "-1", "10", "2,5", "9".
    struct Case {
        QStringList cells;
        QStringList ascending;
    } cases[] = {
        {{"10", "9", "2,5", "-1"}, {"-1", "2,5", "9", "10"}},
        // Thousands separators, a dot as decimal point or an empty cell make a column text.
        {{"1.234", "999", "12"}, {"1.234", "12", "999"}},
        {{"2.5", "10"}, {"10", "2.5"}},
        {{"12", "", "3"}, {"", "12", "3"}},
        {{"07.12.2026", "", "01.01.2027"}, {"", "01.01.2027", "07.12.2026"}},
        {{"15.01.2026 08:00:00", "31.12.2025", "15.01.2026 07:59:59"},
         {"31.12.2025", "15.01.2026 07:59:59", "15.01.2026 08:00:00"}},
        {{"23:00:00", "9:30", "02:00:00"}, {"02:00:00", "9:30", "23:00:00"}},
        {{"b", "A", "c", "a"}, {"A", "a", "b", "c"}}, // equal texts keep their order
    };
    // In the text cases "1.234" comes before "12" because '.' sorts before '2', and an empty cell
    // comes first. "31.12.2025", which has no time, still sorts among the date-times. The last
    // case ignores case, so "A" and "a" tie and keep their input order.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.cells.join(u'|').toStdString());
        fill(g, 2, c.cells);
        g.SortByColumn(2, true);
        EXPECT_EQ(column(g, 2), c.ascending);
        // A row's column 2 must still hold the cell that its column 0 index names; this would fail
        // if only column 2 were reordered.
        for (int r = 1; r < g.RowCount(); ++r)
            EXPECT_EQ(g.Cell(2, r), c.cells[g.Cell(0, r).toInt()]);
    }
    // Descending is the text order turned round: b, A, c gives c, b, A.
    fill(g, 2, {"b", "A", "c"});
    g.SortByColumn(2, false);
    EXPECT_EQ(column(g, 2), QStringList({"c", "b", "A"}));
}

TEST(SortGridFill, AFillLeavesExactlyItsRowsAndTellsTheViewOnce) {
    TSortGrid g(3);
    // Four old rows of "alt" show whether a fill with fewer rows drops the rest instead of leaving
    // them below.
    fill(g, 1, {"alt", "alt", "alt", "alt"});
    // The spy starts after the setup fill, so it counts only what FillRows sends.
    QSignalSpy changes(g.model(), &QAbstractItemModel::dataChanged);
    // The callback gets a column and a grid row, and "0/1" shows that rows are counted from 1.
    // Column 2 gets empty strings, to check that empty cells are written too.
    g.FillRows(2, [](int col, int row) {
        return col == 2 ? QString() : QStringLiteral("%1/%2").arg(col).arg(row);
    });
    EXPECT_EQ(g.RowCount(), 3);
    EXPECT_EQ(column(g, 0), QStringList({"0/1", "0/2"}));
    EXPECT_EQ(column(g, 1), QStringList({"1/1", "1/2"}));
    EXPECT_EQ(column(g, 2), QStringList({"", ""}));
    // One dataChanged signal covers the whole fill, not one per cell.
    EXPECT_EQ(changes.count(), 1);
    // The grid grows as needed, and every cell has its item to write into later.
    g.FillRows(5, [](int col, int row) { return QString::number(col * 10 + row); });
    // Column 2 over five rows gets 2 * 10 + 1 up to 2 * 10 + 5, that is 21 to 25.
    EXPECT_EQ(column(g, 2), QStringList({"21", "22", "23", "24", "25"}));
    g.SetCell(1, 5, QStringLiteral("neu"));
    EXPECT_EQ(g.Cell(1, 5), "neu");
    // item() takes model rows, so r runs from 0 to 4 for grid rows 1 to 5.
    for (int r = 0; r < 5; ++r)
        for (int c = 0; c < 3; ++c)
            EXPECT_NE(g.item(r, c), nullptr);
    // No rows: one empty row, as the load leaves an empty file.
    g.FillRows(0, [](int, int) { return QStringLiteral("x"); });
    // Two rows: row 0 and the one empty data row.
    EXPECT_EQ(g.RowCount(), 2);
}

TEST(SortGridClicks, OnlyAPlainClickThatEndsNoDragSorts) {
    TSortGrid g(3);
    // The window must be shown and exposed so the header has real geometry for the clicks.
    g.resize(500, 200);
    g.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&g));
    fill(g, 2, {"b", "c", "a"});
    // SortColumn is set by hand so the checks below can see whether any click moved the marker.
    g.SortColumn = 1;

    // A click with Shift or Control held neither sorts nor moves rows: column 2 keeps its fill
    // order b, c, a.
    clickHeader(g, 2, Qt::ShiftModifier);
    clickHeader(g, 2, Qt::ControlModifier);
    EXPECT_EQ(column(g, 2), QStringList({"b", "c", "a"}));

    // A press on the edge between two columns starts a width drag, moved or not.
    QHeaderView* h = g.horizontalHeader();
    // The x position of column 2's left edge, the border with column 1, where a press grabs the
    // resize handle.
    const QPoint edge(h->sectionViewportPosition(2), h->height() / 2);
    // A click on the edge with no movement still counts as a drag and must not sort.
    QTest::mouseClick(h->viewport(), Qt::LeftButton, {}, edge);
    const int before = h->sectionSize(1);
    QTest::mousePress(h->viewport(), Qt::LeftButton, {}, edge);
    QTest::mouseMove(h->viewport(), edge + QPoint(40, 0));
    QTest::mouseRelease(h->viewport(), Qt::LeftButton, {}, edge + QPoint(40, 0));
    // The 40-pixel move widens column 1 by exactly 40, which shows the press resized the column
    // instead of sorting.
    EXPECT_EQ(h->sectionSize(1), before + 40);
    EXPECT_EQ(column(g, 2), QStringList({"b", "c", "a"}));
    EXPECT_EQ(g.SortColumn, 1);

    // Any button sorts; a new column starts ascending, the same column turns round.
    clickHeader(g, 2, {}, Qt::RightButton);
    // The right-button click sorted column 2 ascending and moved the marker there.
    EXPECT_EQ(column(g, 2), QStringList({"a", "b", "c"}));
    EXPECT_EQ(g.SortColumn, 2);
    // A second click on the same column turns it round: c, b, a.
    clickHeader(g, 2);
    EXPECT_EQ(column(g, 2), QStringList({"c", "b", "a"}));
    EXPECT_FALSE(g.SortAscending);
}

// Adds up every region the watched widget is asked to paint. Returning false lets each paint event
// go on as usual, so the filter only watches.
struct PaintedRegion : QObject {
    QRegion Region;
    bool eventFilter(QObject*, QEvent* e) override {
        if (e->type() == QEvent::Paint) Region += static_cast<QPaintEvent*>(e)->region();
        return false;
    }
};

// The main window, started with a fixed clock and a configuration of three actions whose archive
// names and byte counts are out of order.
class ActionTableTest : public WindowTest {
protected:
    ActionTableTest() : WindowTest(QDateTime(QDate(2026, 12, 7), QTime(23, 15, 0))) {}
    // Other names for the base fixture's folder and window.
    TestFolder& tmp = t;
    std::unique_ptr<Tmain>& w = m;

    void SetUp() override {
        WindowTest::SetUp();
        // Three actions, of which only the first two have a p entry. Bytes1 "1.024" holds a dot,
        // which makes the whole byte column sort as text.
        tmp.Write(QStringLiteral("config/Zorvane2.ini"),
                  "[Actions]\r\nVerz1=/b\r\nNach1=/x/b.Zip\r\nBytes1=1.024\r\np1=geheim\r\n"
                  "Verz2=/a\r\nNach2=/x/c.Zip\r\nBytes2=999\r\np2=x\r\n"
                  "Verz3=/c\r\nNach3=/x/a.Zip\r\nBytes3=12\r\n");
        // Start() builds and returns the window; waiting until it is exposed means grabs and
        // clicks hit a laid-out widget.
        Start().show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(w.get()));
    }

    // Grabs the cell's pixels from the viewport, turning grid row row into model row row - 1.
    QImage cellImage(int col, int row) {
        const QRect r = Grid(*w)->visualRect(Grid(*w)->model()->index(row - 1, col));
        return Grid(*w)->viewport()->grab(r).toImage();
    }
};

TEST_F(ActionTableTest, HeaderClicksFollowTheMarkerAndTurnItRound) {
    // After loading, the marker is on the archive column, ascending.
    TSortGrid& g = *Grid(*w);
    EXPECT_EQ(g.SortColumn, colNach);
    EXPECT_TRUE(g.SortAscending);

    clickHeader(g, colNach); // the marker's column: the first click sorts descending
    EXPECT_EQ(column(g, colNach), QStringList({"/x/c.Zip", "/x/b.Zip", "/x/a.Zip"}));
    EXPECT_FALSE(g.SortAscending);
    // The second click turns it round again: a, b, c.
    clickHeader(g, colNach);
    EXPECT_EQ(column(g, colNach), QStringList({"/x/a.Zip", "/x/b.Zip", "/x/c.Zip"}));
    clickHeader(g, colBytes); // "1.024" is text: compared as text
    EXPECT_EQ(column(g, colBytes), QStringList({"1.024", "12", "999"}));
    EXPECT_EQ(g.SortColumn, colBytes);
    EXPECT_TRUE(g.SortAscending);
    // Sorting only reorders the view; the window's Modified flag stays false.
    EXPECT_FALSE(w->State().Modified);

    // While a run is under way a header click changes nothing.
    tmp.Write(QStringLiteral("src/a.txt"), "a");
    // Row 2 (the "12" row after the byte sort) gets a real source folder and archive, so a run of
    // it has a file to read.
    w->SetActionField(colVerz, 2, tmp.Path(QStringLiteral("src")));
    w->SetActionField(colNach, 2, tmp.Path(QStringLiteral("a.Zip")));
    // ReadFault is called while the run reads source data, so the header clicks in it land in the
    // middle of the run.
    w->Zip().ReadFault = [&](const QString&, qint64) {
        clickHeader(g, colVerz);
        clickHeader(g, colBytes);
        return false;
    };
    // The focus cell picks row 2 as the selected action for the run.
    g.SetFocusCell(colVerz, 2);
    w->backupSelectedExecute(Tmain::RunKind::Selected);
    // Cleared, so later reads in this test do not call back into the lambda.
    w->Zip().ReadFault = nullptr;
    // The order from before the run stays; only row 2's byte count now shows the one byte of
    // a.txt.
    EXPECT_EQ(column(g, colBytes), QStringList({"1.024", "1", "999"}));
    EXPECT_EQ(g.SortColumn, colBytes);
    EXPECT_TRUE(g.SortAscending);

    // One row: nothing moves and the marker stays on its column, only its direction changes.
    w->SetGridRowCount(2);
    // With one data row, a click on the marker's column only flips the direction.
    clickHeader(g, colBytes);
    EXPECT_EQ(g.SortColumn, colBytes);
    EXPECT_FALSE(g.SortAscending);
    // A click on another column leaves the marker on colBytes and flips the direction back to
    // ascending.
    clickHeader(g, colVerz);
    EXPECT_EQ(g.SortColumn, colBytes);
    EXPECT_TRUE(g.SortAscending);
}

TEST_F(ActionTableTest, AClickOnARowEnablesItsCommands) {
    TSortGrid& g = *Grid(*w);
    // Turns the grid row into a model row and clicks the middle of that cell in the viewport.
    const auto clickCell = [&](int col, int row) {
        const QRect r = g.visualRect(g.model()->index(row - 1, col));
        QTest::mouseClick(g.viewport(), Qt::LeftButton, {}, r.center());
    };
    // Row 2's source field is emptied, so its per-row commands must be disabled once it is
    // selected.
    w->SetActionField(colVerz, 2, QString());
    clickCell(colArc, 2);
    EXPECT_EQ(g.Row(), 2);
    EXPECT_FALSE(Find<QAction>(*w, "delAktion")->isEnabled());
    EXPECT_FALSE(Find<QToolButton>(*w, "btnPackOne")->isEnabled());
    EXPECT_FALSE(Find<QToolButton>(*w, "btnRestore")->isEnabled());
    // Row 3 still has its source, so selecting it enables the same commands again.
    clickCell(colArc, 3);
    EXPECT_TRUE(Find<QAction>(*w, "delAktion")->isEnabled());
    EXPECT_TRUE(Find<QAction>(*w, "backupSelected")->isEnabled());
    EXPECT_TRUE(Find<QToolButton>(*w, "btnPackOne")->isEnabled());
    EXPECT_TRUE(Find<QToolButton>(*w, "btnRestore")->isEnabled());
}

TEST_F(ActionTableTest, OnlyTheFocusedCellIsHighlightedAndPasswordsShowStars) {
    TSortGrid& g = *Grid(*w);
    // The cell marked before any cell had the focus loses its mark when the focus moves.
    const QRect marked = g.visualRect(g.model()->index(g.Row() - 1, g.Col()));
    // Pending paints are handled first, so the filter records only the repaint caused by moving
    // the focus.
    QApplication::processEvents();
    PaintedRegion painted;
    g.viewport()->installEventFilter(&painted);
    g.SetFocusCell(colNach, 2);
    QApplication::processEvents();
    // The old mark's rectangle has to be repainted; otherwise its highlight would stay on the
    // screen.
    EXPECT_TRUE(painted.Region.contains(marked));

    Find<QPlainTextEdit>(*w, "Memo1")->setFocus(); // the grid without the keyboard focus
    QApplication::processEvents();
    // The Active highlight colour is expected even though the memo has the keyboard focus, so the
    // focus cell keeps that colour when the grid does not have the focus.
    const QColor highlight = g.palette().color(QPalette::Active, QPalette::Highlight);
    const QColor base = g.palette().color(QPalette::Base);
    const auto background = [&](int col, int row) {
        const QImage img = cellImage(col, row);
        // Reads the pixel two in from the cell's bottom-right corner as the cell's background
        // colour.
        return QColor(img.pixel(img.width() - 2, img.height() - 2));
    };
    EXPECT_EQ(background(colNach, 2), highlight);
    EXPECT_EQ(background(colVerz, 2), base);
    EXPECT_EQ(background(colNach, 1), base);
    EXPECT_EQ(background(colNach, 3), base);

    // Passwords of any length look alike; an empty one shows nothing.
    g.SetColWidth(colP, 60);
    // The column was narrowed to 60 pixels first. A long password, a one-character one and an
    // empty one are set in rows 1 to 3.
    w->SetActionField(colP, 1, QStringLiteral("ein sehr langes Kennwort"));
    w->SetActionField(colP, 2, QStringLiteral("x"));
    w->SetActionField(colP, 3, QString());
    const QImage longPw = cellImage(colP, 1);
    // The long and the one-character password draw the same, and the empty one draws differently.
    EXPECT_EQ(longPw, cellImage(colP, 2));
    EXPECT_NE(longPw, cellImage(colP, 3));
    // A literal "***" draws like any password, so the mask is a fixed run of stars whatever the
    // length.
    w->SetActionField(colP, 3, QStringLiteral("***"));
    EXPECT_EQ(longPw, cellImage(colP, 3));
}

TEST_F(ActionTableTest, CutCellsAndTitlesShowTheirWholeTextAsTip) {
    TSortGrid& g = *Grid(*w);
    // Hides any earlier tip and waits until it is gone, so a tip visible afterwards can only come
    // from this event. Then it sends a ToolTip help event at the point and returns the tip's text,
    // or an empty string if no tip appeared.
    const auto tipAt = [](QWidget* area, QPoint at) {
        QToolTip::hideText(); // after a short delay
        EXPECT_TRUE(QTest::qWaitFor([] { return !QToolTip::isVisible(); }));
        QHelpEvent e(QEvent::ToolTip, at, area->mapToGlobal(at));
        QApplication::sendEvent(area, &e);
        return QToolTip::isVisible() ? QToolTip::text() : QString();
    };
    // Turns the grid row into a model row and asks for the tip in the middle of the cell.
    const auto cellTip = [&](int col, int row) {
        return tipAt(g.viewport(), g.visualRect(g.model()->index(row - 1, col)).center());
    };
    const QString path = QStringLiteral("/home/anna/Dokumente/Briefe/2026/Dezember");
    w->SetActionField(colVerz, 1, path);
    // At 40 pixels the path is cut off, so the tip gives the whole text.
    g.SetColWidth(colVerz, 40);
    EXPECT_EQ(cellTip(colVerz, 1), path);
    // The text's width plus 20 pixels lets the path fit, so no tip appears.
    g.SetColWidth(colVerz, QFontMetrics(g.font()).horizontalAdvance(path) + 20);
    EXPECT_EQ(cellTip(colVerz, 1), QString());

    // A cut password shows its stars, never its text.
    w->SetActionField(colP, 1, QStringLiteral("ein sehr langes Kennwort"));
    // At 8 pixels even the stars are cut off; the tip shows the stars and not the stored text.
    g.SetColWidth(colP, 8);
    EXPECT_EQ(cellTip(colP, 1), QStringLiteral("***"));

    QHeaderView* h = g.horizontalHeader();
    g.SetColWidth(colLE, 12);
    // A 12-pixel column cuts off its title. The point lies 6 pixels into that header section.
    const QPoint title(h->sectionViewportPosition(colLE) + 6, h->height() / 2);
    EXPECT_EQ(tipAt(h->viewport(), title), QStringLiteral("Meldungen"));
    // Hides the tip so it cannot carry over into the next test.
    QToolTip::hideText();
}

} // namespace
