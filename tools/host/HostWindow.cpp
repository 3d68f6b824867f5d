// Xlib alone here: its macros clash with the framework's and the VST3 SDK's names.
#include "HostWindow.h"

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>

namespace marlquent::host
{

// Without a display, display and window stay empty, so exists() is false and every mouse method
// returns false.
HostWindow::HostWindow(int width, int height)
{
    auto* connection = XOpenDisplay(nullptr);
    if (connection == nullptr)
        return;
    display = connection;
    // Placed at 0,0 on the root window, with border width 0 and pixel value 0 for the border and
    // background.
    window = XCreateSimpleWindow(connection, DefaultRootWindow(connection), 0, 0,
                                 static_cast<unsigned>(width), static_cast<unsigned>(height), 0, 0, 0);
    XMapWindow(connection, window);
    // Waits until the server has processed the create and map requests, so the id can be handed to
    // an editor at once.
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

namespace
{
bool hasTestExtension(Display* connection)
{
    int eventBase = 0, errorBase = 0, major = 0, minor = 0;
    return XTestQueryExtension(connection, &eventBase, &errorBase, &major, &minor) != 0;
}
} // namespace

bool HostWindow::moveMouse(int x, int y)
{
    auto* connection = static_cast<Display*>(display);
    if (connection == nullptr || !hasTestExtension(connection))
        return false;
    int screenX = 0, screenY = 0;
    ::Window child = 0;
    // The motion event takes root-window coordinates, so the window-relative point is translated
    // first.
    XTranslateCoordinates(connection, window, DefaultRootWindow(connection), x, y, &screenX, &screenY,
                          &child);
    // Screen -1 means the pointer's current screen.
    XTestFakeMotionEvent(connection, -1, screenX, screenY, CurrentTime);
    // Flushes the fake event and waits for the server to handle it before returning.
    XSync(connection, False);
    return true;
}

bool HostWindow::pressMouse(int button) { return fakeButton(button, true); }
bool HostWindow::releaseMouse(int button) { return fakeButton(button, false); }

bool HostWindow::fakeButton(int button, bool down)
{
    auto* connection = static_cast<Display*>(display);
    if (connection == nullptr || !hasTestExtension(connection))
        return false;
    // True presses the button and False releases it, with button numbers as X numbers them.
    XTestFakeButtonEvent(connection, static_cast<unsigned>(button), down ? True : False, CurrentTime);
    XSync(connection, False);
    return true;
}

} // namespace marlquent::host
