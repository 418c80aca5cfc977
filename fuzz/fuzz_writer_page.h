// The PDFWrite device as the current device of one fuzz input: a document of one page of
// 200 x 200 points written to a file in the target's folder, whose extension selects the mode
// (targets built for the writer name it in FUZZ_WRITER_OUTPUT), started on construction and
// finished (fonts, outline and destinations written) on destruction.
#pragma once

#include "graphics/graphics.h"
#include "writer/writer.h"

#include <cstdlib>
#include <filesystem>
#include <string>

namespace fuzz {

// The module list of a target that draws on the writer: the graphics module and the writer's.
inline PSOperatorModule *WriterModules() {
    static PSOperatorModule modules[] = {{}, PSGraph_Module(), Writer_Module(), {}};
    return modules;
}

class WriterPage {
  public:
#ifdef FUZZ_WRITER_OUTPUT
    explicit WriterPage(const std::filesystem::path &folder, const char *name = FUZZ_WRITER_OUTPUT)
#else
    WriterPage(const std::filesystem::path &folder, const char *name)
#endif
    {
        std::filesystem::path output = folder / name;
        Writer_Register();
        PageLayoutRecord &layout = *PageViewHook.layout;
        layout.size[0] = layout.size[1] = kPoints;
        PageViewHook.computeLayout();
        device_ = Driver_Select("PDF");
        std::string path = output.string();
        if (!device_ || device_->SetParam("AllFlags", kFlags) < 0 ||
            !device_->StartDoc(path.c_str(), 1)) {
            device_ = nullptr;
            return;
        }
        open_ = device_->BeginPage(0, 1, nullptr) != 0;
        if (!open_) return;
        GC_Reset(device_, 0, 0xFFFFFF);
        if (PS_runstring(".pagesetup")) abort(); // a broken harness, not a bad input
    }
    ~WriterPage() {
        if (!device_) return;
        if (open_) {
            device_->EndPage();
            GC_ReleaseDevice();
        }
        GC.Dev = device_;
        device_->EndDoc();
        GC.Dev = nullptr;
    }
    WriterPage(const WriterPage &) = delete;
    WriterPage &operator=(const WriterPage &) = delete;

    // Whether the page is open: the input draws on the writer.
    bool open() const {
        return open_;
    }

  private:
    static constexpr float kPoints = 200;
    static constexpr int kFlags = 0x4109; // the tools' default: compressed, fonts embedded
    DeviceDriver *device_ = nullptr;
    bool open_ = false;
};

} // namespace fuzz
