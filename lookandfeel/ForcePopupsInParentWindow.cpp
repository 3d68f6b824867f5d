#include "ForcePopupsInParentWindow.h"

ForcePopupsInParentWindow::~ForcePopupsInParentWindow() = default;

juce::Component*
ForcePopupsInParentWindow::getParentComponentForMenuOptions(const juce::PopupMenu::Options& options)
{
    // The options hold safe pointers, so a component deleted since the menu was set up reads as none.
    if (auto* parent = options.getParentComponent())
        return parent;

    if (auto* target = options.getTargetComponent())
        return target->getTopLevelComponent();

    return nullptr;
}
