#ifndef KESTRAME_TESTS_PROGRAMWINDOW_H
#define KESTRAME_TESTS_PROGRAMWINDOW_H

// For the small programs that drive a window in a process of their own: a widget by
// its object name, or the program ends with 2 and says which one is missing.

#include <QLatin1String>
#include <QWidget>

#include <cstdio>
#include <cstdlib>

template <typename T>
T *programChild(QWidget &window, const char *program, const char *name)
{
    T *widget = window.findChild<T *>(QLatin1String(name));
    if (!widget) {
        std::fprintf(stderr, "%s: the window has no %s\n", program, name);
        std::exit(2);
    }
    return widget;
}

#endif
