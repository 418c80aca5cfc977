#include "platform/wx/menu_image.h"

#include <dlfcn.h>
#include <wx/menuitem.h>

namespace platform {

void always_show_menu_image(wxMenuItem *item) {
    using Show = void (*)(void *item, int always);
    // The GTK call is looked up in the process: the toolkit has loaded it.
    auto show =
        reinterpret_cast<Show>(dlsym(RTLD_DEFAULT, "gtk_image_menu_item_set_always_show_image"));
    if (show && item && item->GetMenuItem()) show(item->GetMenuItem(), 1);
}

} // namespace platform
