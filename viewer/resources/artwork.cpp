// The program icon "WKVT" and the "HAND" cursor, from their drawings, and the
// table that hands all resources to the window layer.
#include <iterator>

#include "viewer/resources/resources.h"

namespace {
#include "viewer/resources/wkvt.xpm"
#include "viewer/resources/hand.xbm"
#include "viewer/resources/hand_mask.xbm"
}  // namespace

const IconResource icon_resources[] = {{"WKVT", wkvt_xpm}};
const int icon_resource_count = static_cast<int>(std::size(icon_resources));

const CursorResource cursor_resources[] = {
    {"HAND", hand_width, hand_height, hand_x_hot, hand_y_hot, hand_bits, hand_mask_bits},
};
const int cursor_resource_count = static_cast<int>(std::size(cursor_resources));

const ProgramResources program_resources = {
    menu_resources,   menu_resource_count,  dialog_templates,   dialog_template_count,
    icon_resources,   icon_resource_count,  cursor_resources,   cursor_resource_count,
};
