// The page image job (SavePageImage, File > Save Page as Image): one page drawn through the
// screen device into an image context at a zoom and written as an image file by the window's
// writer, with the page's link rectangles kept for PageImageLinksForAll.
#include "dvi/document/dvi_state.h"
#include "dvi/view/page_view_state.h"
#include "graphics/graphics.h"
#include "kernel/kernel.h"
#include "tansyl/tansyl.h"

#include <cstdio>
#include <vector>

namespace {

// A zoom above this is a resolution in dots per inch.
constexpr float kZoomIsResolution = 20;
constexpr PackedColor kWhite = 0xFFFFFF;
constexpr int kCollectRegions = 2;

// For the time of a scope, the page is drawn for an image: the layout at the image's zoom and
// size, regions collected into the scope's table without stop points or source markers, and
// the job flag set; all of it comes back at its end.
class PageImageScope {
  public:
    PageImageScope(float zoom, int32_t width, int32_t height)
        : zoom_(PV.layout.zoom), width_(PV.graphicsLayout.width), height_(PV.graphicsLayout.height),
          showFlags_(PV.showFlags), regions_(kHyperRegionMax + 1) {
        PrintingFlag = 1;
        PV.layout.zoom = zoom;
        PV.graphicsLayout.width = width;
        PV.graphicsLayout.height = height;
        PV.showFlags &= ~(1u << kShowSourceMarkers);
        PV.collectMode = kCollectRegions;
        Dvi.kept.pageView.regions = regions_.data();
        Dvi.kept.pageView.regionCount = &count_;
    }
    ~PageImageScope() {
        Dvi.kept.pageView.regions = PV.windowRegions;
        Dvi.kept.pageView.regionCount = &PV.regionCount;
        PV.collectMode = 0;
        PV.showFlags = showFlags_;
        PV.graphicsLayout.width = width_;
        PV.graphicsLayout.height = height_;
        PV.layout.zoom = zoom_;
        PrintingFlag = 0;
    }
    PageImageScope(const PageImageScope &) = delete;
    PageImageScope &operator=(const PageImageScope &) = delete;

    // The links drawn, in the image's pixels.
    std::vector<PageImageLink> links() const {
        std::vector<PageImageLink> links;
        for (int32_t i = 0; i < count_; ++i) {
            const HyperRegion &r = regions_[i];
            links.push_back({r.kind, r.offset, r.left, r.top, r.right, r.bottom});
        }
        return links;
    }

  private:
    float zoom_;
    int32_t width_, height_;
    uint32_t showFlags_;
    std::vector<HyperRegion> regions_;
    int32_t count_ = 0;
};

} // namespace

void Set_Page_Image_Writer(PageImageWriter writer) {
    PV.imageWriter = writer;
}

int App_SavePage(int32_t page, float zoom, bool crop, const char *file) {
    DviDocument *document = Dvi.kept.current;
    if (!document || page < 0 || page >= document->totalPages) return 0;
    if (GC.Dev) {
        LogMessage("ERROR: Saving page error - ", "GC is already locked ...");
        LogMessage("ERROR: Saving bitmap: ", file);
        return 0;
    }
    LogMessageKind("INFO: App_SavePage - ", file, kTNSKindRun);
    LogMessage("INFO: App_SavePage - ", "compute size of bitmap");
    PV.pageImageLinks.clear();
    // The page as the view lays it out: the document's paper, else US Letter.
    DVI_Set_Page_Size(document);
    if (zoom > kZoomIsResolution) {
        int32_t unit = 0, ignored = 0;
        Page_Pixel_Size(1, &unit, &ignored);
        int32_t wide = int32_t(PV.graphicsLayout.size[0] * zoom / 72);
        if (unit > 0) zoom = float(wide) / float(unit);
    }
    int32_t width = 0, height = 0;
    Page_Pixel_Size(zoom, &width, &height);
    LogMessage("INFO: App_SavePage - ", "building ...");
    char generation[48];
    snprintf(generation, sizeof generation, "PNG-Generation: Page %d -> ", int(page));
    LogMessage(generation, file);
    gdi::DCPtr bitmap = gdi::CreateImageDC(width, height, PV.graphicsLayout.dpi);
    if (!bitmap) {
        LogFormat("ERROR: Can't allocate page cache bitmap: ", "%d x %d = %ld", int(width),
                  int(height), long(width) * long(height));
        return 0;
    }
    PackedColor background = crop ? Get_DVI_Color(7) : kWhite;
    gdi::FillPixels(*bitmap, 0, 0, width, height, background);
    LogMessage("INFO: App_SavePage - ", "painting ...");
    std::vector<PageImageLink> links;
    {
        PageImageScope scope(zoom, width, height);
        GC.Dev = Driver_SelectDisplay(bitmap.get());
        if (GC.Dev)
            App_PaintPage(page, zoom, nullptr);
        else
            LogMessage("ERROR: Not found Display Device");
        App_PaintEnd();
        links = scope.links();
    }
    LogMessage("INFO: App_SavePage - ", "saving ...");
    int32_t box[4] = {0, 0, width, height};
    bool saved = PV.imageWriter && PV.imageWriter(*bitmap, file, crop, background, box);
    if (!PV.imageWriter) LogMessage("ERROR: Page images can't be written without a window: ", file);
    LogMessage("INFO: App_SavePage - ", "shift rectangles ...");
    if (crop && !links.empty()) {
        LogFormat("SavePageImage: ", "Shift Links: %d,%d .. %d,%d", int(box[0]), int(box[1]),
                  int(box[2]), int(box[3]));
        for (PageImageLink &link : links) {
            link.left -= box[0], link.right -= box[0];
            link.top -= box[1], link.bottom -= box[1];
        }
    }
    PV.pageImageLinks = std::move(links);
    LogMessage("INFO: App_SavePage - ", "End.");
    return saved ? 1 : 0;
}
