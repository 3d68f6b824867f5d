/*
 * Turns a popup menu into one line of text, so a test can compare a whole menu, sub-menus
 * included, with a single expected string. menuOutline calls itself for each sub-menu.
 */
#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace marlquent::test
{

// A menu as one line: "text=id" items, "---" separators, "group{...}" sub-menus.
inline juce::String menuOutline(const juce::PopupMenu& menu)
{
    juce::StringArray parts;
    for (juce::PopupMenu::MenuItemIterator items(menu); items.next();)
    {
        const auto& item = items.getItem();
        if (item.isSeparator)
            parts.add("---");
        else if (item.subMenu != nullptr)
            parts.add(item.text + "{" + menuOutline(*item.subMenu) + "}");
        else
            parts.add(item.text + "=" + juce::String(item.itemID));
    }
    return parts.joinIntoString(" ");
}

} // namespace marlquent::test
