// Caption scripts: the small drawing programs of "S" and "s" button faces ("h -2 10 m 0 0 F1001
// 12 s 65 66"): fonts named by a dialog's texts, coloured rectangles and characters placed in a
// coordinate system fitted to the face.
#pragma once

#include <wx/colour.h>
#include <wx/dc.h>

#include <string>

class PSDialog;

// Runs the script over the rectangle (right and bottom included) of the dc. Without themed the
// rectangle is first filled with the background; accelerator (0 for none) is drawn in capitals
// at its bottom right corner. dialog (may be none) holds the texts the font commands name.
void draw_caption_script(wxDC &dc, int left, int top, int right, int bottom,
                         const std::string &script, PSDialog *dialog, const wxColour &background,
                         bool themed, int accelerator);
