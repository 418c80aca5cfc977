// A small page of the Win32 device for the fuzz targets that draw: 72 x 72 points at 36 dpi
// (36 x 36 pixels), set up for PostScript on construction and let go on destruction.
#pragma once

#include "graphics/graphics.h"
#include "platform/gdi/gdi.h"

#include <cstdlib>

namespace fuzz {

class DevicePage {
  public:
    DevicePage() {
        Driver_Register(&Win32Driver);
        PageLayoutRecord &layout = *PageViewHook.layout;
        layout.dpi = kDpi;
        layout.size[0] = layout.size[1] = kPoints;
        PageViewHook.computeLayout();
        page_ = gdi::CreateImageDC(layout.width, layout.height, kDpi);
        device_ = Driver_SelectDisplay(page_.get());
        device_->BeginPage(0, 1, nullptr);
        GC_Reset(device_, 0, 0xFFFFFF);
        if (PS_runstring(".pagesetup")) abort(); // a broken harness, not a bad input
    }
    ~DevicePage() {
        device_->EndPage();
        GC_ReleaseDevice();
        device_->AttachDC(nullptr);
    }
    DevicePage(const DevicePage &) = delete;
    DevicePage &operator=(const DevicePage &) = delete;

  private:
    static constexpr float kPoints = 72;
    static constexpr float kDpi = 36;
    gdi::DCPtr page_;
    DeviceDriver *device_ = nullptr;
};

} // namespace fuzz
