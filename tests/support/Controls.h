#pragma once
// A window's control found by its object name, as a user finds it by its place. Controls of
// the dialogs it owns do not count, so their names may repeat the window's. A missing or
// ambiguous name ends the test with that name (the framework reports the exception).
#include <QMenu>
#include <QObject>
#include <QWidget>
#include <stdexcept>
#include <string>

// Whether one of the window's dialogs (a window of its own other than a menu) holds c.
inline bool InDialog(const QObject* c, const QObject& window) {
    for (const QObject* p = c->parent(); p && p != &window; p = p->parent()) {
        const auto* w = qobject_cast<const QWidget*>(p);
        if (w && w->isWindow() && !qobject_cast<const QMenu*>(w)) return true;
    }
    return false;
}
template <class T> T* Find(const QObject& window, const char* name) {
    T* found = nullptr;
    int count = 0;
    for (T* c : window.findChildren<T*>(QString::fromLatin1(name))) {
        if (InDialog(c, window)) continue;
        found = c;
        ++count;
    }
    if (count != 1)
        throw std::logic_error(std::string(count ? "two controls named " : "no control named ") +
                               name);
    return found;
}
