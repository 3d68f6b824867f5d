// Xlib alone here: its macros clash with the framework's and the VST3 SDK's names.
#include "HostWindow.h"

#include <X11/Xlib.h>

namespace marlquent::host
{

HostWindow::HostWindow(int width, int height)
{
    auto* connection = XOpenDisplay(nullptr);
    if (connection == nullptr)
        return;
    display = connection;
    window = XCreateSimpleWindow(connection, DefaultRootWindow(connection), 0, 0,
                                 static_cast<unsigned>(width), static_cast<unsigned>(height), 0, 0, 0);
    XMapWindow(connection, window);
    XSync(connection, False);
}

HostWindow::~HostWindow()
{
    if (display == nullptr)
        return;
    auto* connection = static_cast<Display*>(display);
    if (window != 0)
        XDestroyWindow(connection, window);
    XCloseDisplay(connection);
}

} // namespace marlquent::host
