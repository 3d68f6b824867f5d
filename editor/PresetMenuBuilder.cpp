/*
 * Builds the presets combo box from a fixed command table and the sorted preset names, and looks
 * items up by id. Names holding ':' are nested into sub-menus, which are found by their text.
 * addGroupedPreset and addToGroup call each other once per ':' level. findItem serves both the
 * grouping and the later lookups of an item's text.
 */
#include "editor/PresetMenuBuilder.h"

namespace marlquent::presets
{
namespace
{
// One command: its item id, its untranslated text, and a test on the current index and modified
// flag deciding whether the list offers it.
struct Command
{
    CommandId id;
    const char* text;
    bool (*offered)(int currentIndex, bool modified);
};

// Save preset appears only for a current, modified preset, and Remove only while a preset is
// current; Add and Save as Default always appear.
const Command commands[] = {
    {addPresetId, "Add preset", [](int, bool) { return true; }},
    {savePresetId, "Save preset", [](int index, bool modified) { return modified && index >= 0; }},
    {saveAsDefaultId, "Save as Default", [](int, bool) { return true; }},
    {removePresetId, "Remove preset", [](int index, bool) { return index >= 0; }},
};

juce::PopupMenu::Item* findItem(const juce::PopupMenu& menu,
                                const std::function<bool(const juce::PopupMenu::Item&)>& match)
{
    // The iterator's second argument makes it descend into sub-menus, so a match may lie at any
    // depth; the first one in walk order wins.
    for (juce::PopupMenu::MenuItemIterator items(menu, true); items.next();)
        if (match(items.getItem()))
            return &items.getItem();
    return nullptr;
}

void addToGroup(juce::PopupMenu& group, int itemId, const juce::String& rest, juce::LookAndFeel* menuLook)
{
    if (rest.containsChar(':'))
        addGroupedPreset(group, itemId, rest, menuLook);
    else
        group.addItem(itemId, rest);
}

// Example: "Drums:Kick" shows "* Kick *", the text after the first ':'; a name without ':' is
// starred whole.
juce::String listTextOfModified(const juce::String& name)
{
    const auto shown = name.containsChar(':') ? name.fromFirstOccurrenceOf(":", false, false) : name;
    return "* " + shown + " *";
}
} // namespace

void addGroupedPreset(juce::PopupMenu& menu, int itemId, const juce::String& name,
                      juce::LookAndFeel* menuLook)
{
    const auto group = name.upToFirstOccurrenceOf(":", false, false);
    const auto rest = name.fromFirstOccurrenceOf(":", false, false);

    // The group is looked up by its text across the whole tree below menu, not just its top level.
    auto* found = findItem(menu, [&group](const juce::PopupMenu::Item& item) { return item.text == group; });
    if (found != nullptr && found->subMenu != nullptr)
    {
        addToGroup(*found->subMenu, itemId, rest, menuLook);
        return;
    }

    // No sub-menu of that text exists yet, so a new one is filled first and then appended at the
    // end of menu.
    juce::PopupMenu subMenu;
    subMenu.setLookAndFeel(menuLook);
    addToGroup(subMenu, itemId, rest, menuLook);
    menu.addSubMenu(group, std::move(subMenu));
}

void fillPresetsList(juce::ComboBox& list, const std::set<juce::String>& names, int currentIndex,
                     bool modified, juce::LookAndFeel* menuLook)
{
    list.clear(juce::dontSendNotification);
    for (const auto& command : commands)
        if (command.offered(currentIndex, modified))
            list.addItem(juce::translate(command.text), command.id);
    list.addSeparator();

    int position = 0;
    for (const auto& name : names)
    {
        // The id follows the name's place in the set, empty names included, so ids stay in step
        // with currentIndex; the third name gets 8.
        const int itemId = firstPresetId + position++;
        if (name.containsChar(':'))
        {
            // The root menu gets the look only once a grouped name appears; a list with no groups
            // keeps its own.
            list.getRootMenu()->setLookAndFeel(menuLook);
            addGroupedPreset(*list.getRootMenu(), itemId, name, menuLook);
        }
        else if (name.isNotEmpty())
        {
            list.addItem(name, itemId);
        }
    }

    if (currentIndex < 0)
    {
        // Id 0 selects nothing, so the box shows no preset.
        list.setSelectedId(0, juce::dontSendNotification);
        return;
    }
    const int currentId = firstPresetId + currentIndex;
    // The bound check keeps std::next below from running past the end of names.
    if (modified && currentIndex < static_cast<int>(names.size()))
        if (auto* item = findItem(*list.getRootMenu(), [currentId](const juce::PopupMenu::Item& candidate)
                                  { return candidate.itemID == currentId; }))
            item->text = listTextOfModified(*std::next(names.begin(), currentIndex));
    list.setSelectedId(currentId, juce::dontSendNotification);
}

juce::String itemTextForId(const juce::ComboBox& list, int itemId)
{
    if (auto* item = findItem(*list.getRootMenu(), [itemId](const juce::PopupMenu::Item& candidate)
                              { return itemId != 0 && candidate.itemID == itemId; }))
        return item->text;
    return {};
}

juce::String proposedCopyName(const juce::ComboBox& list, int currentIndex)
{
    if (currentIndex < 0)
        return {};
    // For a modified preset this is its starred text, such as "* Kick *+".
    return itemTextForId(list, firstPresetId + currentIndex) + "+";
}

} // namespace marlquent::presets
