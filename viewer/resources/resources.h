// The viewer's resources, kept as data: menu 1, the two dialog templates,
// the program icon and the hand cursor.
#pragma once
#include "platform/window.h"

extern const MenuResource menu_resources[];
extern const int menu_resource_count;
extern const DialogTemplate dialog_templates[];
extern const int dialog_template_count;
extern const IconResource icon_resources[];
extern const int icon_resource_count;
extern const CursorResource cursor_resources[];
extern const int cursor_resource_count;

extern const ProgramResources program_resources;
