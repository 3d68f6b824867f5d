#pragma once

#include "HostWindow.h"
#include "LockingVst3Host.h"

#include <pluginterfaces/gui/iplugview.h>

namespace marlquent::host
{

// The plug-in's editor open in a LockingVst3Host, embedded in a window of the host's, with the host's run
// loop on the editor's frame as Ardour offers it: the plug-in's file descriptors are served on the host's UI
// thread between its calls, which so becomes the plug-in's message thread. Needs a display.
class LockedHostEditor : public Steinberg::IPlugFrame
{
public:
    explicit LockedHostEditor(LockingVst3Host& host);
    // Closes the editor (removed, released) in a call on the host's UI thread.
    ~LockedHostEditor();

    LockedHostEditor(const LockedHostEditor&) = delete;
    LockedHostEditor& operator=(const LockedHostEditor&) = delete;

    bool isOpen() const { return view != nullptr; }
    // The host's window the editor is embedded in, at its top left corner.
    HostWindow& hostWindow() { return window; }

    Steinberg::tresult PLUGIN_API resizeView(Steinberg::IPlugView* view,
                                             Steinberg::ViewRect* newSize) override;
    Steinberg::tresult PLUGIN_API queryInterface(const Steinberg::TUID iid, void** object) override;
    Steinberg::uint32 PLUGIN_API addRef() override { return 1; }
    Steinberg::uint32 PLUGIN_API release() override { return 1; }

private:
    LockingVst3Host& host;
    HostWindow window{900, 700};
    Steinberg::IPlugView* view = nullptr;
};

} // namespace marlquent::host
