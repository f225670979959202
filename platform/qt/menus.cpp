// Menus built from the program's menu resources. Item state (grayed,
// checked) is kept here and shown on the QActions; the program, not Qt,
// decides check marks, so a triggered action gets back the mark it had.
//
// The system menu has no widget of its own: the window manager draws the
// close button. Its Close item decides how a close request comes: as the
// system command while it is enabled, as a close from outside while grayed.
#include <QAction>
#include <QMenu>
#include <QMenuBar>
#include <memory>

#include "platform/qt/records.h"

namespace {

std::vector<std::unique_ptr<MenuRecord>> all_menus;

MenuRecord* new_menu(HWND owner) {
    all_menus.push_back(std::make_unique<MenuRecord>());
    all_menus.back()->owner = owner;
    return all_menus.back().get();
}

bool live_menu(HMENU menu) { return menu && (!menu->owner || live(menu->owner)); }

// An item shows a check mark while it is checked and nothing otherwise, as a
// menu of that system does: an unchecked item looks the same whether it was
// ever checked or not.
void show_state(MenuItem& item) {
    if (!item.action) return;
    item.action->setEnabled(!(item.flags & (MF_GRAYED | MF_DISABLED)));
    const bool checked = item.flags & MF_CHECKED;
    item.action->setCheckable(checked);
    item.action->setChecked(checked);
}

MenuItem* find_item(HMENU menu, unsigned item, unsigned flags) {
    if (!live_menu(menu)) return nullptr;
    if (flags & MF_BYPOSITION) return item < menu->items.size() ? &menu->items[item] : nullptr;
    for (MenuItem& i : menu->items) {
        if (!(i.flags & (MF_POPUP | MF_SEPARATOR)) && i.id == item) return &i;
        if (i.submenu)
            if (MenuItem* inner = find_item(i.submenu, item, flags)) return inner;
    }
    return nullptr;
}

int change_state(HMENU menu, unsigned item, unsigned flags, unsigned mask) {
    MenuItem* found = find_item(menu, item, flags);
    if (!found) return -1;
    const int previous = static_cast<int>(found->flags & mask);
    found->flags = (found->flags & ~mask) | (flags & mask);
    show_state(*found);
    return previous;
}

}  // namespace

MenuRecord* build_menu_bar(HWND owner, const char* resource_name, QMenuBar* bar) {
    const ProgramResources* resources = program_resources();
    if (!resources) return nullptr;
    const MenuResource* resource = nullptr;
    for (int i = 0; i < resources->menu_count; ++i)
        if (same_name(resources->menus[i].name, resource_name)) resource = &resources->menus[i];
    if (!resource) return nullptr;

    MenuRecord* menu = new_menu(owner);
    for (int p = 0; p < resource->popup_count; ++p) {
        const MenuPopupResource& popup = resource->popups[p];
        QMenu* qmenu = bar->addMenu(QString::fromUtf8(popup.text));
        MenuRecord* sub = new_menu(owner);
        for (int i = 0; i < popup.item_count; ++i) {
            const MenuItemResource& source = popup.items[i];
            MenuItem item;
            if (!source.text) {
                item.flags = MF_SEPARATOR;
                item.action = qmenu->addSeparator();
            } else {
                item.id = source.id;
                item.action = qmenu->addAction(QString::fromUtf8(source.text));
                MenuRecord* holder = sub;
                const size_t index = sub->items.size();
                QObject::connect(item.action, &QAction::triggered, item.action,
                                 [owner, holder, index] {
                    if (!live(owner)) return;
                    MenuItem& chosen = holder->items[index];
                    show_state(chosen);
                    deliver(owner, WM_COMMAND, chosen.id, 0);
                });
            }
            sub->items.push_back(item);
        }
        MenuItem entry;
        entry.flags = MF_POPUP;
        entry.action = qmenu->menuAction();
        entry.submenu = sub;
        menu->items.push_back(entry);
    }
    return menu;
}

MenuRecord* build_system_menu(HWND owner) {
    MenuRecord* menu = new_menu(owner);
    MenuItem close;
    close.id = static_cast<uint16_t>(SC_CLOSE);
    menu->items.push_back(close);
    return menu;
}

bool close_allowed(HWND window) {
    WindowRecord* record = live(window);
    if (!record) return false;
    MenuItem* close = find_item(record->system_menu, static_cast<unsigned>(SC_CLOSE), MF_BYCOMMAND);
    return !close || !(close->flags & (MF_GRAYED | MF_DISABLED));
}

HMENU GetMenu(HWND window) {
    WindowRecord* record = live(window);
    return record ? record->menu : nullptr;
}

HMENU GetSystemMenu(HWND window, bool) {
    WindowRecord* record = live(window);
    return record ? record->system_menu : nullptr;
}

int EnableMenuItem(HMENU menu, unsigned item, unsigned flags) {
    return change_state(menu, item, flags, MF_GRAYED | MF_DISABLED);
}

int CheckMenuItem(HMENU menu, unsigned item, unsigned flags) {
    return change_state(menu, item, flags, MF_CHECKED);
}

int GetMenuState(HMENU menu, unsigned item, unsigned flags) {
    MenuItem* found = find_item(menu, item, flags);
    return found ? static_cast<int>(found->flags) : -1;
}

bool DrawMenuBar(HWND window) {
    WindowRecord* record = live(window);
    if (!record || !record->widget) return false;
    record->widget->update();
    return true;
}
