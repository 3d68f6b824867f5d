#pragma once

#include "TarnLNF.h"

// Opens popup menus inside the plug-in's window rather than as windows of their own, which some hosts
// place behind the plug-in or on another screen.
class ForcePopupsInParentWindow : public TarnLNF
{
public:
    ForcePopupsInParentWindow() = default;
    ~ForcePopupsInParentWindow() override;

    juce::Component* getParentComponentForMenuOptions(const juce::PopupMenu::Options& options) override;
};
