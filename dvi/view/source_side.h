// The page view's source side: the source editor and the typesetting link as the page view
// meets them. Pages are typeset on demand, drawn pages get their spelling marks and virtual stop
// points, the page selection follows the editor's and deletions from the page edit the source;
// the update pass after each event carries the editor's caret and selection to the pages, and
// the log hook names the page. Only the program with the editor links it (dvi_source_view) and
// installs it; the page view reaches it through PageSourceHooks alone.
#pragma once

#include "dvi/view/page_view.h"

#include <cstdint>

struct EditView;

// Installs the page view's source hooks, with the math bar of the frame (null: none), the
// typesetting link's hooks into the page view and the editor's reset of the speller's cache.
void PageSource_Install(void (*mathBar)(int math));

// After a page is drawn: points for the blanks and line ends after its runs (from first on).
void Add_Virtual_Points(int32_t first);

// The speller over the pages: checks the words of stop points from .. to - 1 and underlines
// the misspelled ones on dc; the word cache is trimmed to the words of the last paint.
void Spell_Stop_Points(gdi::DC &dc, int32_t from, int32_t to);
int Spell_Page_Word(gdi::DC &dc, int32_t start, int32_t split, int32_t end, const char16_t *units,
                    int32_t count);
void Speller_Cache_Statistics();
void Reset_Speller_Word_Cache();
// Units of the word cache in use (for checks).
int32_t Speller_Cache_Units();

// --- the update pass and the log ---
// The editor's update pass, then the typesetting link's steps: 1 when the page caret was placed
// on the editor caret's stop point.
int update(EditView *view);
void Toggle_Sync_Preview_Bar(int flag);
// The log hooks: the current document and page logged first when they changed.
int DVI_Context_Message(const char *text, const char *second);
int DVI_Context_Message_Kind(const char *text, const char *second, int kind);
