// Menu items' pictures, which GTK hides unless the desktop asks for pictures in menus.
#pragma once

class wxMenuItem;

namespace platform {

// Shows the picture of an item in its menu whatever the desktop's setting (nothing without GTK).
void always_show_menu_image(wxMenuItem *item);

} // namespace platform
