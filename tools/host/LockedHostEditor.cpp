/*
 * Opens the controller's editor in a HostWindow on the host's UI thread, under the host's lock,
 * and serves as the view's frame. As the frame it passes resizes to the view and hands out the
 * host's IRunLoop.
 */
#include "LockedHostEditor.h"

using namespace Steinberg;

namespace marlquent::host
{

LockedHostEditor::LockedHostEditor(LockingVst3Host& lockingHost) : host(lockingHost)
{
    // Without a display no view is made, so isOpen is false.
    if (!window.exists())
        return;
    host.onUiThread(
        [this]
        {
            view = host.controller().createView(Vst::ViewType::kEditor);
            if (view == nullptr)
                return;
            // The frame is set before attached, so the plug-in can ask it for the run loop while
            // attaching.
            view->setFrame(this);
            if (view->attached(window.embedId(), kPlatformTypeX11EmbedWindowID) != kResultTrue)
            {
                // On a failed attach the frame is cleared and the view dropped, leaving isOpen
                // false.
                view->setFrame(nullptr);
                view->release();
                view = nullptr;
            }
        });
}

LockedHostEditor::~LockedHostEditor()
{
    if (view != nullptr)
        host.onUiThread(
            [this]
            {
                // removed comes before the frame is cleared and the view released.
                view->removed();
                view->setFrame(nullptr);
                view->release();
            });
}

tresult PLUGIN_API LockedHostEditor::resizeView(IPlugView* resized, ViewRect* newSize)
{
    // Any requested size is accepted by handing it to the view's onSize.
    return resized != nullptr && newSize != nullptr ? resized->onSize(newSize) : kInvalidArgument;
}

tresult PLUGIN_API LockedHostEditor::queryInterface(const TUID iid, void** object)
{
    if (FUnknownPrivate::iidEqual(iid, IPlugFrame::iid) || FUnknownPrivate::iidEqual(iid, FUnknown::iid))
    {
        *object = static_cast<IPlugFrame*>(this);
        return kResultOk;
    }
    // The host's one run loop.
    if (FUnknownPrivate::iidEqual(iid, Linux::IRunLoop_iid))
    {
        *object = static_cast<Linux::IRunLoop*>(&host);
        return kResultOk;
    }
    *object = nullptr;
    return kNoInterface;
}

} // namespace marlquent::host
