// The two dialog templates, in dialog units with the system font.
#include <iterator>

#include "viewer/resources/resources.h"
#include "viewer/viewer.h"

namespace {

// Each row holds class, identifier, text, x, y, width, height and style. Controls that no code
// addresses have -1 as identifier. With SS_ICON the text names an icon and isn't shown as words.
// The button is centred: 68 + 32 / 2 = 84 in a dialog 169 wide.
const DialogItemTemplate about_items[] = {
    {ControlClass::Static, -1, "wkvt", 17, 9, 13, 13, SS_ICON},
    {ControlClass::Static, -1, "WinKVT   version 1.2", 39, 12, 91, 8, SS_CENTER | WS_GROUP},
    {ControlClass::Static, -1, "Free software of the WinKVT project", 4, 28, 160, 8,
     SS_CENTER | WS_GROUP},
    {ControlClass::Static, -1, "No postal address: see its repository", 4, 44, 160, 8,
     SS_CENTER | WS_GROUP},
    {ControlClass::Static, -1, "Contact: the project's issue tracker", 7, 53, 160, 8,
     SS_CENTER | WS_GROUP},
    {ControlClass::Button, IDOK, "OK", 68, 69, 32, 14, BS_PUSHBUTTON | WS_GROUP},
};

// SLIDEDLGPROC finds the bar and the number by their identifiers. The "-1" is replaced with the
// current delay at WM_INITDIALOG.
const DialogItemTemplate slide_show_items[] = {
    {ControlClass::Static, -1, "Delay in seconds:", 7, 4, 74, 8, SS_LEFT | WS_GROUP},
    {ControlClass::ScrollBar, kDelayScrollBar, "Delay", 6, 16, 92, 9, SBS_HORZ},
    {ControlClass::Static, kDelayNumber, "-1", 80, 4, 16, 8, SS_RIGHT | WS_GROUP},
    {ControlClass::Button, IDOK, "OK", 43, 29, 22, 13, BS_PUSHBUTTON | WS_TABSTOP},
};

}  // namespace

// The About dialog has no WS_CAPTION and so no title. The item counts follow the arrays, so a new
// control needs only its row.
const DialogTemplate dialog_templates[] = {
    {"ABOUTKVT", WS_POPUP | WS_DLGFRAME, 12, 17, 169, 93, nullptr, about_items,
     static_cast<int>(std::size(about_items))},
    {"SLIDESHOW", WS_POPUP | WS_CAPTION | DS_MODALFRAME, 28, 22, 104, 48, "Slide Show",
     slide_show_items, static_cast<int>(std::size(slide_show_items))},
};
const int dialog_template_count = static_cast<int>(std::size(dialog_templates));
