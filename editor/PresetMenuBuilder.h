#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <set>

// The presets list of the main view is a command menu and the list of the user's presets at once. These
// functions build it from the processor's preset state; the panel calls them and acts on the picks.
namespace marlquent::presets
{

// Item ids of the commands; preset i of the sorted names has the id firstPresetId + i. No item has id 5.
enum CommandId
{
    addPresetId = 1,
    savePresetId = 2,
    saveAsDefaultId = 3,
    removePresetId = 4,
    firstPresetId = 6
};

// Rebuilds the list: the commands that apply, a separator, then every preset, names holding ":" grouped
// into sub-menus. Selects the current preset (its text between stars while it is modified) or nothing,
// without notification. Sub-menus and, when there are groups, the root menu get `menuLook`.
void fillPresetsList(juce::ComboBox& list, const std::set<juce::String>& names, int currentIndex,
                     bool modified, juce::LookAndFeel* menuLook);

// Puts the preset `name`, which holds ":", into `menu` or one of its sub-menus: the text before the first
// ":" names the group, whose sub-menu is the first item of that text anywhere below `menu` (a new one at
// the end of `menu` when that item has no sub-menu or there is none); every further ":" adds a level.
void addGroupedPreset(juce::PopupMenu& menu, int itemId, const juce::String& name,
                      juce::LookAndFeel* menuLook);

// The text the list shows for an item, wherever it lies (empty when there is no such item).
juce::String itemTextForId(const juce::ComboBox& list, int itemId);

// The name "Add preset" proposes for a copy of the current preset: its text in the list, then "+".
// Empty when no preset is current.
juce::String proposedCopyName(const juce::ComboBox& list, int currentIndex);

} // namespace marlquent::presets
