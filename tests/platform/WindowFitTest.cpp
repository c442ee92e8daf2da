#include "WindowFit.h"

#include <QScopeGuard>
#include <QTest>
#include <QWidget>
#include <QWindow>
#include <gtest/gtest.h>
#include <limits>
#include <utility>

namespace {

TEST(WindowFit, AFrameIsShrunkToTheAreaAndMovedIntoItByAsLittleAsItTakes) {
    const QRect area(0, 30, 1000, 700); // a panel at the top
    const struct {
        QRect frame, fitted;
    } cases[] = {
        {{100, 100, 400, 300}, {100, 100, 400, 300}}, // inside: stays
        {{100, 0, 400, 300}, {100, 30, 400, 300}},    // title bar under the panel
        {{-50, 10, 400, 300}, {0, 30, 400, 300}},
        {{800, 600, 400, 300}, {600, 430, 400, 300}},  // over the bottom right corner
        {{300, 200, 1700, 900}, {0, 30, 1000, 700}},   // larger than the screen
        {{-900, 500, 1700, 150}, {0, 500, 1000, 150}}, // wider only
        {{990, 729, 10, 1}, {990, 729, 10, 1}},        // the last pixel
    };
    for (const auto& c : cases) {
        EXPECT_EQ(WindowFit::FittedFrame(c.frame, area), c.fitted) << c.frame;
        EXPECT_TRUE(area.contains(WindowFit::FittedFrame(c.frame, area)));
    }
    EXPECT_EQ(WindowFit::CentredFrame(QSize(400, 300), QPoint(500, 400)),
              QRect(300, 250, 400, 300));
}

// A window whose frame (1, 13, 1 and 3 pixels around it, as a window manager frames it at a
// large font) the window manager moved or resized; later also with a second screen above.
TEST(WindowFit, AfterTheFirstPlacingOnlyATitleBarAboveTheAreaIsFittedAgain) {
    const QRect area(0, 30, 1000, 700);
    const QList<QRect> twoScreens{area, QRect(0, -900, 1000, 900)};
    const QMargins frame(1, 13, 1, 3);
    const struct {
        QRect client;
        bool whileSettling, later, laterBelowAScreen;
    } cases[] = {
        {{100, 100, 400, 300}, false, false, false}, // inside
        {{1, 30, 400, 300}, true, true, true},       // title bar under the panel
        {{1, 0, 400, 300}, true, true, false},       // placed by its client's corner
        {{800, 100, 400, 300}, true, false, false},  // over the right edge
        {{100, 600, 400, 300}, true, false, false},  // over the bottom edge
        {{100, -100, 400, 300}, true, true, false},  // on its way to the screen above
    };
    for (const auto& c : cases) {
        const QRect f = c.client.marginsAdded(frame);
        EXPECT_EQ(WindowFit::RefitAfterMove(f, area, true, {area}), c.whileSettling) << c.client;
        EXPECT_EQ(WindowFit::RefitAfterMove(f, area, false, {area}), c.later) << c.client;
        EXPECT_EQ(WindowFit::RefitAfterMove(f, area, false, twoScreens), c.laterBelowAScreen)
            << c.client;
    }
}

// The window manager frames a window after its show and may put it a few pixels off the place
// it was shown at: the place kept is that one, at every start again, until the user moves it.
TEST(WindowFit, TheKeptPlaceIsTheOneShownAtUntilTheUserMovesTheWindow) {
    // The move below plays the window manager's framing, however long the machine takes.
    const int settle = std::exchange(WindowFit::SettleMs, std::numeric_limits<int>::max());
    const auto restore = qScopeGuard([settle] { WindowFit::SettleMs = settle; });
    QWidget w;
    WindowFit::Keep(&w);
    w.resize(400, 300);
    w.move(200, 100);
    w.show();
    const QPoint client = w.geometry().topLeft() + QPoint(3, 5);
    w.windowHandle()->setGeometry(QRect(client, w.size()));
    ASSERT_TRUE(QTest::qWaitFor([&] { return w.geometry().topLeft() == client; }));
    EXPECT_EQ(WindowFit::ChosenPlace(&w).FramePosition, QPoint(200, 100));
    w.move(300, 150);
    EXPECT_EQ(WindowFit::ChosenPlace(&w).FramePosition, QPoint(300, 150));
}

} // namespace
