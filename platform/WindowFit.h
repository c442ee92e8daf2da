#pragma once
// Keeps a window, title bar and frame included, inside the available area of its screen (the
// screen less the task bar and panels): at every show it is placed as asked, shrunk where it
// is larger than the area and moved inside it. A window shown for the first time has no frame
// yet on most desktops; it is placed with the frame it is expected to get and placed again
// once the window manager has put the real one around it.
//
// One mechanism for the windows of both programs: a window asks once, after it is built, with
// WindowFit::Keep(window, placement).
#include <QList>
#include <QMargins>
#include <QPoint>
#include <QRect>
#include <QSize>

class QWidget;

namespace WindowFit {

enum class Placement {
    Keep,           // where it is (a main window at its stored position), only kept inside
    CentreOnParent, // centred on the window it belongs to (its parent's window), at every show
    CentreOnScreen, // centred on the available area of the screen, at every show
};

// How long after a show, in milliseconds, the window manager's first moves (framing the window,
// placing it) are still answered with a fit; later moves are the user's, who may put a window
// where he likes. A test that plays the window manager lengthens it, so that its move counts as
// one whatever the machine's load.
inline int SettleMs = 2000;

// From now on the window is placed and fitted at every show. Calling it again changes the
// placement.
void Keep(QWidget* window, Placement placement = Placement::Keep);
// Places and fits the window now (a hidden one as it will be shown).
void Fit(QWidget* window, Placement placement = Placement::Keep);

// What a window's layout is kept as: the position of its frame, moved into the screen's free
// area, and the size the program or the user gave it, not the smaller one a fit forced on it
// for want of room (a larger font, a smaller screen), which would otherwise stay for good.
// Until the user moves it, the position is the one it was shown at, not the one the window
// manager's frame left it at, which would move it a little at every start.
struct Chosen {
    QPoint FramePosition;
    QSize Size;
};
Chosen ChosenPlace(const QWidget* window);

// ---- the geometry, without windows ----
// Whether a window the window manager moved or resized (its frame given) is fitted again into
// the free area of its screen. While it frames and places a window just shown, a frame outside
// that area is its doing; later the user may put a window where he likes, but a title bar above
// it is never his doing (it cannot be grabbed to move the window back), unless the free area of
// a screen above holds it: areas are those of all screens.
bool RefitAfterMove(const QRect& frame, const QRect& area, bool settling,
                    const QList<QRect>& areas);
// The frame rectangle of at most the area's size, moved into the area by as little as it
// takes (a frame larger than the area is put at its top left corner).
QRect FittedFrame(const QRect& frame, const QRect& area);
// A frame of the given size centred on a point.
QRect CentredFrame(const QSize& frameSize, const QPoint& centre);
// The frame a window has, or, before it was ever framed, the frame it is expected to get: that
// of another framed window of the program, else a title bar and border of the usual size for
// the application's font.
QMargins FrameMargins(const QWidget* window);

} // namespace WindowFit
