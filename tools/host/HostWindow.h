#pragma once

namespace marlquent::host
{

// A top-level X window of the host's own, mapped on the display the environment names, to embed a plug-in's
// editor in; on a connection of its own, so that any thread may make it. No window without a display.
class HostWindow
{
public:
    HostWindow(int width, int height);
    ~HostWindow();

    HostWindow(const HostWindow&) = delete;
    HostWindow& operator=(const HostWindow&) = delete;

    bool exists() const { return window != 0; }
    // The window's id, as a VST3 editor takes it (kPlatformTypeX11EmbedWindowID).
    void* embedId() const { return reinterpret_cast<void*>(window); }

    // A user's mouse over the window (x, y in the window), through the X server's test extension: the
    // server makes the events and sends them to whichever window lies under the pointer, as for a real
    // mouse. Buttons: 1 the left one, 4 and 5 a wheel step up and down. False without the extension.
    bool moveMouse(int x, int y);
    bool pressMouse(int button);
    bool releaseMouse(int button);

private:
    bool fakeButton(int button, bool down);

    void* display = nullptr;
    unsigned long window = 0;
};

} // namespace marlquent::host
