// Sampled images built from arbitrary bytes: the first bytes choose a colour space (device,
// Indexed with a string or a procedure, Separation, DeviceN, CIE-based), the operator form or
// an image dictionary (ImageType 1, 3 or 4, depth, size, Decode, MaskColor, several sources),
// and the rest is the sample data; each input draws on a small page of the Win32 device, or
// with FUZZ_WRITER_OUTPUT (the file name of the document) on a page of the PDFWrite device.
#include "fuzz_interpreter.h"
#include "fuzz_page.h"
#ifdef FUZZ_WRITER_OUTPUT
#include "fuzz_writer_page.h"
#endif

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

namespace {

struct Bytes {
    const uint8_t *data;
    size_t size;
    size_t at = 0;
    int next() { return at < size ? data[at++] : 0; }
};

constexpr const char *kSpaces[] = {
    "/DeviceGray",
    "/DeviceRGB",
    "/DeviceCMYK",
    "[/Indexed /DeviceRGB 3 <FF000000FF000000FFFFFF00>]",
    "[/Indexed /DeviceCMYK 300 {pop 0 0.5 1 0}]",
    "[/Indexed [/Separation /S /DeviceRGB {dup dup}] 1 <00FF>]",
    "[/Separation /Spot /DeviceCMYK {dup 0.5 mul exch 0 exch 0}]",
    "[/Separation /Bad /DeviceRGB {pop}]",
    "[/DeviceN [/A /B] /DeviceRGB {0.5}]",
    "[/DeviceN [/A /B /C /D /E] /DeviceGray {add add add add 5 div}]",
    "[/CIEBasedABC << /WhitePoint [0.9505 1 1.089] /DecodeLMN [{} {dup mul} {}] >>]",
    "[/CIEBasedA << /WhitePoint [1 1 1] /DecodeA {1 exch sub} >>]",
    ("[/CIEBasedDEFG << /WhitePoint [1 1 1] /Table [2 2 2 2 [[<000000000000000000000000> "
     "<000000000000000000000000>] [<000000000000000000000000> <ABCDEF000000000000000000>]]] >>]"),
};

std::string Number(Bytes &in) {
    int b = in.next();
    return (b & 1) ? std::to_string((b >> 1) - 8) : std::to_string((b >> 1) / 32.0 - 1);
}

std::string Hex(Bytes &in, size_t n) {
    std::string text = "<";
    char digits[4];
    for (size_t i = 0; i < n && in.at < in.size; ++i) {
        snprintf(digits, sizeof digits, "%02X", in.next());
        text += digits;
    }
    return text + ">";
}

std::string Image(Bytes &in) {
    static const int kBits[] = {1, 2, 4, 8, 3, 16};
    std::string width = std::to_string(in.next() % 17), height = std::to_string(in.next() % 17);
    std::string bits = std::to_string(kBits[in.next() % 6]);
    std::string matrix = "[" + width + " 0 0 -" + height + " 0 " + height + "]";
    int form = in.next() % 6;
    if (form == 0)
        return width + " " + height + " " + bits + " " + matrix + " " + Hex(in, 96) + " image";
    if (form == 1)
        return width + " " + height + " " + (in.next() & 1 ? "true " : "false ") + matrix + " " +
               Hex(in, 48) + " imagemask";
    if (form == 2) {
        std::string multi = in.next() & 1 ? "true" : "false";
        std::string ncomp = std::to_string(in.next() % 5);
        return width + " " + height + " " + bits + " " + matrix + " " + Hex(in, 48) + " " +
               Hex(in, 48) + " " + Hex(in, 48) + " " + Hex(in, 48) + " " + multi + " " + ncomp +
               " colorimage";
    }
    std::string dict = "<< /Width " + width + " /Height " + height + " /BitsPerComponent " + bits +
                       " /ImageMatrix " + matrix;
    static const char *const kTypes[] = {"1", "4", "3", "2"};
    std::string type = kTypes[in.next() % 4];
    if (in.next() & 1) {
        dict += " /Decode [";
        for (int n = in.next() % 10; n > 0; --n)
            dict += " " + Number(in);
        dict += " ]";
    }
    if (type == "4") {
        dict += " /MaskColor [";
        for (int n = in.next() % 10; n > 0; --n)
            dict += " " + std::to_string(in.next() % 20);
        dict += " ]";
    }
    if (in.next() & 1) dict += " /Interpolate true";
    if (form == 5 || (in.next() & 1)) {
        dict += " /MultipleDataSources true /DataSource [";
        for (int n = in.next() % 6; n > 0; --n)
            dict += " " + Hex(in, 32);
        dict += " ]";
    } else {
        dict += " /DataSource " + Hex(in, 128);
    }
    if (form == 4) dict += " /ImageMask true";
    dict += " >>";
    if (type == "3")
        return "<< /ImageType 3 /InterleaveType 3 /MaskDict << >> /DataDict << /ImageType 1" +
               dict.substr(2) + " >> image";
    return "<< /ImageType " + type + dict.substr(2) + " image";
}

std::filesystem::path Folder;

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***argv) {
    return fuzz::Start(argv, "fuzz-images", &Folder) ? 0 : 1;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
#ifdef FUZZ_WRITER_OUTPUT
    if (!fuzz::Interpreter(1, fuzz::WriterModules())) return 0;
    {
        fuzz::WriterPage page(Folder);
#else
    static PSOperatorModule modules[] = {{}, PSGraph_Module(), {}};
    if (!fuzz::Interpreter(1, modules)) return 0;
    {
        fuzz::DevicePage page;
#endif
        Bytes in{data, size};
        std::string text = "0.2 0.4 0.1 setrgbcolor ";
        text += kSpaces[in.next() % (sizeof kSpaces / sizeof *kSpaces)];
        text += " setcolorspace";
        if (in.next() & 1) text += " {1 exch sub} settransfer";
        if (in.next() & 1) text += " 36 36 translate 30 rotate 0.5 1.5 scale";
        text += " 72 72 scale " + Image(in);
        (void)PS_runstring(text.c_str()); // the input may raise any error
    }
    fuzz::EndRun();
    return 0;
}
