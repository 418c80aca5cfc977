// The document outline store, named destinations, link rectangles and the PDF outline tree.
#include "dvi/document/dvi.h"
#include "dvi/document/dvi_state.h"
#include "writer/writer_internal.h"

#include <algorithm>
#include <cstring>

namespace {

// Keeps the outline entries of a document as a tree in one global store, along with named
// destinations and link rectangles, and writes the tree as PDF outline objects or as nested HTML
// lists. Entries arrive one at a time with a level or a child count and are linked into place at
// once by their index in the store. Destination names become pages only when they are asked for,
// first from the recorded destinations and then from the labels of the current DVI document. The
// writers skip leaves whose destination has no page, so the PDF outline has to be written after
// the pages have their object numbers.
constexpr int kOutlineLevels = 32;
// Scales incoming coordinates to PDF units: 1000 becomes 72.
constexpr float kUnit = 0.072f;

struct OutlineItem {
    // Links are indices into the store's items, -1 for none, because pointers would not survive
    // the growth of the vector.
    int32_t firstChild = -1, next = -1;
    std::string title; // the bytes as given
    std::string destination;
};

// The tree and the state needed to place the next item. The first top-level item is root, and
// rootLevel is the level it was given, which need not be 0.
struct OutlineStore {
    std::vector<OutlineItem> items;
    int32_t root = -1;
    int32_t rootLevel = 0;
    // The newest item on each level, to which the next one there is chained; -1 when a new list
    // has to be started.
    int32_t last[kOutlineLevels];
    int32_t currentLevel = 0;
    // Used by the counted form only: how many children are still to come on each level.
    // currentLevel is where its next item goes.
    int32_t expected[kOutlineLevels];
    OutlineStore() {
        std::fill(std::begin(last), std::end(last), -1);
        std::fill(std::begin(expected), std::end(expected), 0);
    }
};
OutlineStore Outline;

// The item belongs to no list until AddAtLevel links it. Growing the vector invalidates references
// to items, so callers keep the index.
int32_t NewItem(const std::string &title, const std::string &destination) {
    OutlineItem item;
    item.title = title;
    item.destination = destination;
    Outline.items.push_back(item);
    return int32_t(Outline.items.size()) - 1;
}

// Walks the address of the link rather than the item, so an empty child list and the end of a
// longer one are handled alike.
void AppendChild(int32_t parent, int32_t item) {
    int32_t *link = &Outline.items[size_t(parent)].firstChild;
    while (*link >= 0)
        link = &Outline.items[size_t(*link)].next;
    *link = item;
}

// Once a new item stands at a level, deeper items belong to its predecessor; without this a later
// child would be chained to the predecessor's children.
void ForgetBelow(int level) {
    for (int l = level + 1; l < kOutlineLevels; ++l)
        Outline.last[l] = -1;
}

// Stores an item at a level (steps of the level form); false when it stays unlinked.
bool AddAtLevel(int level, int32_t item) {
    if (Outline.last[level] >= 0) {
        Outline.items[size_t(Outline.last[level])].next = item;
    } else if (Outline.root < 0) {
        Outline.root = item;
        Outline.rootLevel = level;
    } else if (level < Outline.rootLevel) {
        // An item above the level of the root: the old top list goes under an unnamed item and the
        // new item follows that. With a first item at level 2 and then one at level 1, the top
        // list becomes unnamed, holding the first, and then the second.
        int32_t unnamed = NewItem("(unnamed)", "");
        Outline.items[size_t(unnamed)].firstChild = Outline.root;
        Outline.root = unnamed;
        Outline.rootLevel = level;
        Outline.last[level] = unnamed;
        Outline.items[size_t(unnamed)].next = item;
    } else if (level == 0) {
        LogMessage("WARNING: Can't bind outline: ",
                   Outline.items[size_t(item)].destination.c_str());
        return false;
    } else {
        // A skipped level is filled with unnamed parents, by recursion up to a level that has an
        // item. After an item at level 0, one at level 2 gets an unnamed parent at level 1.
        int32_t parent = Outline.last[level - 1];
        if (parent < 0) {
            parent = NewItem("(unnamed)", "");
            if (!AddAtLevel(level - 1, parent)) {
                LogMessage("ERROR: Can't add an outline item of ",
                           Outline.items[size_t(item)].destination.c_str());
                return false;
            }
        }
        AppendChild(parent, item);
    }
    Outline.last[level] = item;
    ForgetBelow(level);
    return true;
}

PdfDestination *FindDestination(const char *name) {
    for (PdfDestination &d : PdfWriter.destinations)
        if (d.name == name) return &d;
    return nullptr;
}

// The page of a DVI label of the current document, or -1.
int32_t LabelPage(const char *label) {
    if (!Dvi.kept.current || !*label) return -1;
    DviSearch search = {};
    search.text = label;
    return DVI_Search_Label(Dvi.kept.current, &search, 0) ? search.page : -1;
}

// Gives 0 for a page out of range or without an object number yet; unlike PDFWrite_PageObject it
// never reserves one.
int32_t ExportedPageObject(int32_t page) {
    if (page < 0 || page >= PdfWriter.pageCount) return 0;
    return PdfWriter.pageObjects[size_t(page)];
}

void Puts(const char *text) {
    PDFWrite_Puts(PdfWriter.document, text);
}
void PutLong(long value) {
    PDFWrite_Long(PdfWriter.document, value);
}

// The /Dest value of a destination text; false when it can't be resolved.
bool WriteDest(const std::string &text) {
    // Explicit destinations, so that readers that look up no /Dests names find the page too.
    int32_t page = Resolve_Destination(text.c_str());
    if (page >= 0 && ExportedPageObject(page)) {
        Puts("[");
        PutLong(ExportedPageObject(page));
        Puts(" 0 R/XYZ 0 ");
        // The lookup can't be null here, since Resolve_Destination gives a page only for a
        // recorded name.
        PDFWrite_Real(PdfWriter.document, FindDestination(text.c_str())->v);
        Puts(" null]");
        return true;
    }
    int32_t object = ExportedPageObject(LabelPage(text.c_str()));
    if (!object) return false;
    Puts("[");
    PutLong(object);
    // A label gives a page but no height; the null top leaves the vertical position to the reader.
    Puts(" 0 R/FitH null]");
    return true;
}

// Must accept just what WriteDest can write, as WriteLevel puts out the /Dest key before calling
// it.
bool Resolvable(const std::string &text) {
    int32_t page = Resolve_Destination(text.c_str());
    if (page >= 0 && ExportedPageObject(page)) return true;
    return ExportedPageObject(LabelPage(text.c_str())) != 0;
}

void WriteTitle(const OutlineItem &item) {
    PDFWrite_TextString(PdfWriter.document, (const unsigned char *)item.title.data(),
                        int32_t(item.title.size()));
}

// Returns the number of links written, nested ones included. An item without a usable destination
// gets no line of its own, but its children are still listed.
int32_t WriteIndexLevel(int32_t slot, int32_t list) {
    int32_t entries = 0;
    for (int32_t at = list; at >= 0; at = Outline.items[size_t(at)].next) {
        const OutlineItem &item = Outline.items[size_t(at)];
        if (!item.destination.empty()) {
            const char *text = item.destination.c_str();
            std::string tag;
            int32_t page = Resolve_Destination(text);
            if (page >= 0) {
                tag = SVGWrite_IndexLink(text);
            } else if ((page = LabelPage(text)) >= 0) {
                tag = std::string("<a href=\"") +
                      SVGWrite_EscapedText(SVGWrite_PageFileName(page, true)) +
                      "\" target=\"Pellin-main\">";
            }
            if (tag.empty()) {
                LogMessage("WARNING: There is no bookmark destination: ", text);
            } else {
                PDFWrite_Puts(slot, "<li>");
                PDFWrite_Puts(slot, tag.c_str());
                SVGWrite_TitleText(slot, (const unsigned char *)item.title.data(),
                                   int32_t(item.title.size()));
                PDFWrite_Puts(slot, "</a>\n");
                ++entries;
            }
        }
        if (item.firstChild >= 0) {
            PDFWrite_Puts(slot, "<ul>\n");
            entries += WriteIndexLevel(slot, item.firstChild);
            PDFWrite_Puts(slot, "</ul>\n");
        }
    }
    return entries;
}

// Writes one list of siblings and then the object of their owner, whose /First, /Last and /Count
// are known only by then. An item with children is written by the recursive call, as the owner of
// its own list; a null ownerItem means the outline root.
int32_t WriteLevel(int32_t list, int32_t owner, int32_t prev, int32_t next, int32_t parent,
                   const OutlineItem *ownerItem) {
    if (!ownerItem) LogMessage("PDFWrite: ", "Store Document Outline");
    int32_t first = PDFWrite_NewObject();
    int32_t firstNumber = first;
    int32_t number = first;
    int32_t following = PDFWrite_NewObject();
    int32_t count = 0, previous = 0;
    // The items that get an object: those with children and the resolvable leaves.
    std::vector<int32_t> written;
    // Choosing the items first lets /Prev and /Next pass over those that get no object.
    for (int32_t at = list; at >= 0; at = Outline.items[size_t(at)].next) {
        const OutlineItem &item = Outline.items[size_t(at)];
        if (item.firstChild >= 0 || (!item.destination.empty() && Resolvable(item.destination))) {
            written.push_back(at);
        } else if (!item.destination.empty()) {
            LogMessage("WARNING: There is no bookmark destination: ", item.destination.c_str());
        }
    }
    for (size_t k = 0; k < written.size(); ++k) {
        const OutlineItem &item = Outline.items[size_t(written[k])];
        bool more = k + 1 < written.size();
        if (item.firstChild >= 0) {
            count +=
                WriteLevel(item.firstChild, number, previous, more ? following : 0, owner, &item);
        } else {
            PDFWrite_BeginObject(number);
            Puts("<<\n/Title ");
            WriteTitle(item);
            Puts("\n/Parent ");
            PutLong(owner);
            if (previous > 0) {
                // Each of these strings begins by finishing the reference whose number was put out
                // before it.
                Puts(" 0 R\n/Prev ");
                PutLong(previous);
            }
            if (more) {
                Puts(" 0 R\n/Next ");
                PutLong(following);
            }
            Puts(" 0 R\n/Dest ");
            WriteDest(item.destination);
            Puts("\n>>\nendobj\n");
            ++count;
        }
        previous = number;
        number = following;
        // The next item's number must be known before the current one is written, so numbers are
        // reserved one ahead. Of three items, the first leaves the second's number in number and
        // reserves the third's; after the second, nothing more is reserved. Children reserve
        // theirs in between, so siblings need not be consecutive.
        following = k + 2 < written.size() ? PDFWrite_NewObject() : 0;
    }
    PDFWrite_BeginObject(owner);
    if (!ownerItem) {
        Puts("<<\n/Type /Outlines");
    } else {
        Puts("<<\n/Title ");
        WriteTitle(*ownerItem);
        Puts("\n/Parent ");
        PutLong(parent);
        Puts(" 0 R");
        if (!ownerItem->destination.empty() && Resolvable(ownerItem->destination)) {
            Puts("\n/Dest ");
            WriteDest(ownerItem->destination);
        }
        if (prev) {
            Puts("\n/Prev ");
            PutLong(prev);
            Puts(" 0 R");
        }
        if (next) {
            Puts("\n/Next ");
            PutLong(next);
            Puts(" 0 R");
        }
    }
    Puts("\n/Count ");
    // A negative count tells the reader to show the item closed; the root's is positive.
    PutLong(ownerItem ? -count : count);
    // Here previous is the last sibling written, or 0 when none was, and then /First and /Last are
    // left out.
    if (previous > 0) {
        Puts("\n/First ");
        PutLong(firstNumber);
        Puts(" 0 R\n/Last ");
        PutLong(previous);
        Puts(" 0 R");
    }
    Puts("\n>>\nendobj\n");
    return count;
}

} // namespace

void Outline_Init() {
    Outline = OutlineStore();
}

void Outline_Reset() {
    Outline = OutlineStore();
}

// With counted zero, level is the depth of the item; otherwise it is the number of its children,
// whose sign is ignored. Returns 0 only when the depth limit refuses the item, and 1 even when it
// could not be linked.
int Outline_Add(int32_t level, const unsigned char *title, int32_t length, const char *destination,
                int counted) {
    std::string text((const char *)title, size_t(std::max(length, 0)));
    if (!counted) {
        if (level < 0 || level >= kOutlineLevels) return 0;
        int32_t item = NewItem(text, destination);
        AddAtLevel(level, item);
        return 1;
    }
    int32_t children = level < 0 ? -level : level;
    int32_t current = Outline.currentLevel;
    // Keeps current + 1 a valid index for the children's level, so at level 31 even a leaf is
    // refused.
    if (current + 1 >= kOutlineLevels) return 0;
    int32_t item = NewItem(text, destination);
    if (!AddAtLevel(current, item)) return 1;
    if (Outline.expected[current] > 0) --Outline.expected[current];
    if (children == 0) {
        // A leaf may finish several lists at once, hence the loop. Counts 2, 0, 0 put the first
        // item at level 0 and the next two at level 1; expected[1] falls from 2 to 0 and the level
        // returns to 0.
        while (Outline.currentLevel > 0 && Outline.expected[Outline.currentLevel] == 0)
            --Outline.currentLevel;
    } else {
        ++Outline.currentLevel;
        Outline.expected[Outline.currentLevel] = children;
    }
    ForgetBelow(Outline.currentLevel);
    return 1;
}

int Outline_Walk(int (*visit)(int32_t level, const unsigned char *title, int32_t length,
                              const char *destination, void *data),
                 void *data) {
    // visit may run PostScript that adds items or empties the store: items are found again
    // by index after each visit.
    struct Walker {
        int (*visit)(int32_t, const unsigned char *, int32_t, const char *, void *);
        void *data;
        static bool Stored(int32_t item) {
            return item >= 0 && size_t(item) < Outline.items.size();
        }
        int Level(int32_t item, int32_t level) const {
            while (Stored(item)) {
                const OutlineItem &i = Outline.items[size_t(item)];
                // Parents come before their children, and a nonzero result ends the whole walk.
                // The title and destination pointers lead into the store, so visit must be done
                // with them before it changes the store.
                if (int result = visit(level, (const unsigned char *)i.title.data(),
                                       int32_t(i.title.size()), i.destination.c_str(), data))
                    return result;
                if (!Stored(item)) break;
                if (int result = Level(Outline.items[size_t(item)].firstChild, level + 1))
                    return result;
                if (!Stored(item)) break;
                item = Outline.items[size_t(item)].next;
            }
            return 0;
        }
    };
    return Walker{visit, data}.Level(Outline.root, 0);
}

bool Outline_Empty() {
    return Outline.root < 0;
}

// The caller supplies the number of the root object, which is written even when the outline is
// empty.
int32_t PDFWrite_Outlines(int32_t root) {
    return WriteLevel(Outline.root, root, 0, 0, 0, nullptr);
}

void SVGWrite_OutlineIndex(int32_t slot) {
    if (Outline_Empty()) return;
    LogMessage("SVGWrite: ", "Store Document Outline");
    WriteIndexLevel(slot, Outline.root);
}

// Reserves the page's object number on first request, so that a page can be referred to before it
// is written. Gives 0 when no object numbering is under way or the page is out of range.
int32_t PDFWrite_PageObject(int32_t page) {
    if (!PdfWriter.nextObject || page < 0 || page >= PdfWriter.pageCount) return 0;
    int32_t &object = PdfWriter.pageObjects[size_t(page)];
    if (!object) object = PDFWrite_NewObject();
    return object;
}

void PDFWrite_AddDestination(const char *name, int32_t page, float v) {
    PdfDestination *d = FindDestination(name);
    if (!d) {
        PdfWriter.destinations.push_back({name, -1, 0});
        d = &PdfWriter.destinations.back();
    }
    // A negative page only records the name and leaves a known position alone; a later call with a
    // page replaces the earlier one. At a page height of 792, a v of -1000 is stored as 720.
    if (page >= 0) {
        d->page = page;
        d->v = PDFWrite_PageHeight() + v * kUnit;
    }
}

void PDFWrite_AddLink(float x0, float y0, float x1, float y1, const char *target,
                      const char *extra) {
    if (!PDFWrite_DocumentOpen() || !target) return;
    float height = PDFWrite_PageHeight();
    PdfLink link = {x0 * kUnit,          y0 * kUnit + height, x1 * kUnit,
                    y1 * kUnit + height, extra ? extra : "",  target};
    PdfWriter.links.push_back(link);
    // Records the name without a page, so that a link may come before its destination;
    // Resolve_Destination tries the DVI labels if none is ever set.
    if (target[0] == '#') PDFWrite_AddDestination(target + 1, -1, 0);
}

int32_t Resolve_Destination(const char *name) {
    PdfDestination *d = FindDestination(name);
    if (!d) return -1;
    if (d->page < 0) {
        // A page found by label is kept in the entry, so the search is not repeated; a failed one
        // is tried and logged again at the next call.
        d->page = LabelPage(name);
        if (d->page < 0) LogMessage("Found unresolved destination: ", name);
    }
    return d->page;
}
