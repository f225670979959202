// Menu 1, the main window's menu bar. Every item starts enabled and
// unchecked; the program sets the check marks.
#include <iterator>

#include "viewer/resources/resources.h"
#include "viewer/viewer.h"

namespace {

// Constant tables built from the bottom up: item arrays feed the popups, the popups feed menu
// "#1", and only that last table and its count are visible outside. A separator is an entry with
// null text and id 0, an id no command here uses.
constexpr MenuItemResource kSeparator{nullptr, 0};

// The letter after each & is the item's keyboard mnemonic, so it must stay unique within its
// popup: here O, R, P and X.
const MenuItemResource file_items[] = {
    {"&Open...", kCommandOpen},
    {"&Redraw", kCommandRedraw},
    kSeparator,
    {"Save &Profile", kCommandSaveProfile},
    kSeparator,
    {"E&xit", kCommandExit},
};

const MenuItemResource display_items[] = {
    {"&Gray only", kCommandGrayOnly},
    kSeparator,
    {"&Half size", kCommandHalfSize},
    {"&Full size", kCommandFullSize},
    {"&Auto", kCommandAuto},
    kSeparator,
    {"&Slide Show...", kCommandSlideShow},
};

const MenuItemResource help_items[] = {
    {"&Contents...", kCommandContents},
    {"&About WinKVT...", kCommandAbout},
};

// The counts include separators: display_items gives 7, five commands and two separators.
// std::size keeps them right when an item is added.
const MenuPopupResource menu_bar[] = {
    {"&File", file_items, static_cast<int>(std::size(file_items))},
    {"&Display", display_items, static_cast<int>(std::size(display_items))},
    {"&Help", help_items, static_cast<int>(std::size(help_items))},
};

}  // namespace

const MenuResource menu_resources[] = {
    {"#1", menu_bar, static_cast<int>(std::size(menu_bar))},
};
const int menu_resource_count = static_cast<int>(std::size(menu_resources));
