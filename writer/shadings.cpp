// Functions (types 0, 2 and 3) and shadings (types 1 to 7) written natively in PDF and
// PostScript, each written once per document: mesh data given as arrays are packed into
// binary, and the page paints a shading with "sh".
#include "writer/writer_internal.h"

#include <algorithm>
#include <cmath>

namespace {

// A stitching function of more parts is left to the engine: a reader takes at most this many.
constexpr int32_t kMaxSubfunctions = 32;
// Mesh data read from a file stop here.
constexpr size_t kMaxMeshBytes = kMaxImageBytes;

int32_t Document() {
    return PdfWriter.document;
}

void Puts(const char *text) {
    PDFWrite_Puts(Document(), text);
}

bool PostScript() {
    return PdfWriter.mode == kModePS;
}

float Number(const PSObject &o) {
    if (PS_type(o) == kIntegerType) return float(o.value.integer);
    if (PS_type(o) == kRealType) return o.value.real;
    LogMessage("PDFWrite-ERROR: ", "wrong type (internal error)");
    return 0;
}

std::vector<float> Numbers(const PSObject *array, int32_t count) {
    std::vector<float> numbers;
    if (!array) return numbers;
    for (int32_t i = 0; i < count; ++i)
        numbers.push_back(Number(array[i]));
    return numbers;
}

std::string Text(long value) {
    return std::to_string(value);
}

// A reference to a function: an object, or a PostScript definition.
std::string Reference(int32_t number) {
    return PostScript() ? "Func" + Text(number) : Text(number) + " 0 R";
}

// The bytes as upper-case hexadecimal digits in lines of 36 bytes, inside "<" and ">".
void WriteHex(const std::string &bytes) {
    Puts("<");
    for (size_t at = 0; at < bytes.size(); at += 36) {
        Puts("\n");
        PS_writehex(Document(), bytes.data() + at, std::min<size_t>(36, bytes.size() - at));
    }
    Puts(">");
}

// Whether the writer takes the function: its type is 0, 2 or 3 and no stitching function in
// it has more parts than a reader accepts.
bool Writable(const PSFunction &f) {
    switch (f.FunctionType) {
    case 0:
    case 2:
        return true;
    case 3:
        if (f.Stitching.k > kMaxSubfunctions) {
            LogMessage("PDFWrite_RegisterFunction ERROR: ", "Too many subfunctions");
            return false;
        }
        for (int32_t i = 0; i < f.Stitching.k; ++i)
            if (!Writable(f.Stitching.Functions[i])) return false;
        return true;
    default:
        LogMessage("PDFWrite_RegisterFunction ERROR: ", "unsupported function type");
        return false;
    }
}

void WriteFunction(int32_t number, const PdfFunction &f) {
    if (PostScript()) {
        Puts(("/Func" + Text(number) + " ").c_str());
    } else {
        PDFWrite_BeginObject(number);
    }
    std::string keys = "<<\n/FunctionType " + Text(f.type);
    keys += "\n/Domain " + PDFWrite_NumberArray(f.domain);
    if (!f.range.empty()) keys += "\n/Range " + PDFWrite_NumberArray(f.range);
    if (f.type == 0) {
        if (f.order != 1) keys += "\n/Order 3";
        keys += "\n/BitsPerSample " + Text(f.bitsPerSample) + "\n/Size [";
        for (size_t i = 0; i < f.size.size(); ++i)
            keys += (i ? " " : "") + Text(f.size[i]);
        keys += "]";
        if (!f.decode.empty()) keys += "\n/Decode " + PDFWrite_NumberArray(f.decode);
        if (!f.encode.empty()) keys += "\n/Encode " + PDFWrite_NumberArray(f.encode);
        if (!PostScript()) keys += "\n/Length " + Text(long(f.samples.size()));
    } else if (f.type == 2) {
        keys += "\n/N " + PDFWrite_RealText(f.n);
        if (!f.c0.empty()) keys += "\n/C0 " + PDFWrite_NumberArray(f.c0);
        if (!f.c1.empty()) keys += "\n/C1 " + PDFWrite_NumberArray(f.c1);
    } else {
        keys += "\n/Functions [";
        for (size_t i = 0; i < f.functions.size(); ++i)
            keys += (i ? " " : "") + Reference(f.functions[i]);
        keys += "]\n/Bounds " + PDFWrite_NumberArray(f.bounds);
        keys += "\n/Encode " + PDFWrite_NumberArray(f.encode);
    }
    Puts(keys.c_str());
    if (PostScript()) {
        if (f.type == 0) {
            Puts("\n/DataSource ");
            WriteHex(f.samples);
        }
        Puts("\n>> def\n");
        return;
    }
    Puts("\n>>\n");
    if (f.type == 0) {
        std::string samples = f.samples;
        PDFSec_EncryptBuffer(number, (unsigned char *)samples.data(), samples.size());
        Puts("stream\n");
        PS_writebytes(Document(), samples.data(), samples.size());
        Puts("\nendstream\n");
    }
    Puts("endobj\n");
}

int32_t RegisterWritable(const PSFunction &f) {
    PdfFunction v;
    v.type = f.FunctionType;
    v.inputs = f.Inputs;
    v.outputs = f.Outputs;
    v.domain = Numbers(f.Domain, 2 * f.Inputs);
    v.range = Numbers(f.Range, 2 * f.Outputs);
    if (f.FunctionType == 0) {
        const PSFunction::SampledWords &s = f.Sampled;
        v.order = s.Order;
        v.bitsPerSample = s.BitsPerSample;
        for (int32_t i = 0; i < f.Inputs; ++i)
            v.size.push_back(int32_t(Number(s.Size[i])));
        v.encode = Numbers(s.Encode, 2 * f.Inputs);
        if (s.Decode != f.Range) v.decode = Numbers(s.Decode, 2 * f.Outputs);
        if (s.Samples && s.SampleLength > 0)
            v.samples.assign((const char *)s.Samples, size_t(s.SampleLength));
    } else if (f.FunctionType == 2) {
        v.n = f.Exponential.N;
        v.c0 = Numbers(f.Exponential.C0, f.Outputs);
        v.c1 = Numbers(f.Exponential.C1, f.Outputs);
    } else {
        const PSFunction::StitchingWords &s = f.Stitching;
        for (int32_t i = 0; i < s.k; ++i)
            v.functions.push_back(RegisterWritable(s.Functions[i]));
        v.bounds = Numbers(s.Bounds, s.k - 1);
        v.encode = Numbers(s.Encode, 2 * s.k);
    }
    for (const PdfFunctionRecord &record : PdfWriter.functions)
        if (record.function == v) return record.object;
    PdfFunctionRecord record{PDFWrite_NewObject(), std::move(v)};
    WriteFunction(record.object, record.function);
    PdfWriter.functions.push_back(std::move(record));
    return PdfWriter.functions.back().object;
}

bool DeviceSpace(const ColorSpace &space) {
    int32_t family = space.Family[0];
    return family == kFamilyDeviceGray || family == kFamilyDeviceRGB || family == kFamilyDeviceCMYK;
}

// Mesh data given as an array of numbers, packed: flags as bytes, coordinates as 16 bits and
// colour values as 8 bits over the ranges found, which become the Decode array.
void PackMesh(const PSObject &array, int32_t colors, PdfShading *v) {
    std::vector<float> values = Numbers(array.value.array, array.length);
    int32_t type = v->type;
    // The values of each vertex or patch: whether an index holds a flag, an x, a y or a colour.
    enum Kind : uint8_t { kFlag, kX, kY, kColor };
    std::vector<Kind> kinds;
    size_t at = 0;
    while (at < values.size()) {
        std::vector<Kind> piece;
        if (type == 4 || type == 5) {
            if (type == 4) piece.push_back(kFlag);
            piece.insert(piece.end(), {kX, kY});
            piece.insert(piece.end(), size_t(colors), kColor);
        } else {
            int flag = int(values[at]);
            int points = (flag == 0 ? 12 : 8) + (type == 7 ? 4 : 0);
            int corners = flag == 0 ? 4 : 2;
            piece.push_back(kFlag);
            for (int i = 0; i < points; ++i)
                piece.insert(piece.end(), {kX, kY});
            piece.insert(piece.end(), size_t(corners * colors), kColor);
        }
        if (at + piece.size() > values.size()) break;
        kinds.insert(kinds.end(), piece.begin(), piece.end());
        at += piece.size();
    }
    float low[4] = {1e30f, 1e30f, 1e30f}, high[4] = {-1e30f, -1e30f, -1e30f};
    for (size_t i = 0; i < kinds.size(); ++i) {
        if (kinds[i] == kFlag) continue;
        int k = kinds[i] - kX;
        low[k] = std::min(low[k], values[i]);
        high[k] = std::max(high[k], values[i]);
    }
    if (kinds.empty()) low[0] = low[1] = low[2] = high[0] = high[1] = high[2] = 0;
    for (int k : {0, 1})
        if (high[k] == low[k]) high[k] += 100;
    if (low[2] >= 0 && high[2] <= 1) {
        low[2] = 0, high[2] = 1;
    } else if (high[2] == low[2]) {
        high[2] = low[2] + 255;
    }
    std::string &data = v->data;
    for (size_t i = 0; i < kinds.size(); ++i) {
        if (kinds[i] == kFlag) {
            data += char(int(values[i]) & 0xFF);
            continue;
        }
        int k = kinds[i] - kX;
        double unit = (double(values[i]) - low[k]) / (double(high[k]) - low[k]);
        if (k < 2) {
            auto code = uint16_t(std::clamp(unit * 65535 + 0.5, 0.0, 65535.0));
            data += char(code >> 8);
            data += char(code & 0xFF);
        } else {
            data += char(uint8_t(std::clamp(unit * 255 + 0.5, 0.0, 255.0)));
        }
    }
    v->bitsPerCoordinate = 16;
    v->bitsPerComponent = 8;
    v->bitsPerFlag = type == 5 ? 0 : 8;
    v->decode = {low[0], high[0], low[1], high[1]};
    for (int32_t c = 0; c < colors; ++c)
        v->decode.insert(v->decode.end(), {low[2], high[2]});
}

// Mesh data of a string or a file, as they are.
bool ReadMesh(const PSShading &s, int32_t colors, PdfShading *v) {
    const PSObject &source = s.DataSource;
    if (PS_type(source) == kStringType) {
        v->data.assign((const char *)source.value.string, source.length);
    } else if (PS_type(source) == kFileType) {
        PSFileSlot *slot = PS_fileslot(&source);
        if (!slot) return false;
        char chunk[4096];
        for (size_t n; v->data.size() < kMaxMeshBytes &&
                       (n = PS_readbytes(PS_slotindex(slot), chunk, sizeof chunk)) > 0;)
            v->data.append(chunk, n);
    } else {
        return false;
    }
    v->bitsPerCoordinate = s.BitsPerCoordinate;
    v->bitsPerComponent = s.BitsPerComponent;
    v->bitsPerFlag = s.ShadingType == 5 ? 0 : s.BitsPerFlag;
    v->decode.assign(s.Decode, s.Decode + 4 + 2 * colors);
    return true;
}

void WriteShading(const PdfShadingRecord &record) {
    const PdfShading &v = record.shading;
    std::string keys = "\n/ShadingType " + Text(v.type);
    keys += v.components == 1   ? "\n/ColorSpace /DeviceGray"
            : v.components == 3 ? "\n/ColorSpace /DeviceRGB"
                                : "\n/ColorSpace /DeviceCMYK";
    if (v.hasBBox) keys += "\n/BBox " + PDFWrite_NumberArray({v.bbox.begin(), v.bbox.end()});
    if (!v.functions.empty()) {
        keys += "\n/Function ";
        if (v.functions.size() > 1) keys += "[";
        for (size_t i = 0; i < v.functions.size(); ++i)
            keys += (i ? " " : "") + Reference(v.functions[i]);
        if (v.functions.size() > 1) keys += "]";
    }
    bool mesh = v.type >= 4;
    if (v.type == 1) {
        if (v.domain != std::array<float, 4>{0, 1, 0, 1})
            keys += "\n/Domain " + PDFWrite_NumberArray({v.domain.begin(), v.domain.end()});
        if (v.matrix != std::array<float, 6>{1, 0, 0, 1, 0, 0})
            keys += "\n/Matrix " + PDFWrite_NumberArray({v.matrix.begin(), v.matrix.end()});
    } else if (!mesh) {
        keys += "\n/Coords " +
                PDFWrite_NumberArray({v.coords.begin(), v.coords.begin() + (v.type == 2 ? 4 : 6)});
        if (v.domain[0] != 0 || v.domain[1] != 1)
            keys += "\n/Domain " + PDFWrite_NumberArray({v.domain[0], v.domain[1]});
        if (v.extend[0] || v.extend[1])
            keys += std::string("\n/Extend [") + (v.extend[0] ? "true" : "false") +
                    (v.extend[1] ? " true]" : " false]");
    } else {
        if (v.type == 5) keys += "\n/VerticesPerRow " + Text(v.verticesPerRow);
        keys += "\n/BitsPerCoordinate " + Text(v.bitsPerCoordinate);
        keys += "\n/BitsPerComponent " + Text(v.bitsPerComponent);
        if (v.type != 5) keys += "\n/BitsPerFlag " + Text(v.bitsPerFlag);
        keys += "\n/Decode " + PDFWrite_NumberArray(v.decode);
    }
    if (PostScript()) {
        Puts(("/Sh" + Text(record.resource) + " <<").c_str());
        Puts(keys.c_str());
        if (mesh) {
            Puts("\n/DataSource ");
            WriteHex(v.data);
        }
        Puts("\n>> def\n");
    } else if (mesh) {
        bool compress = PdfParams.compression > 0;
        if (compress) keys += kFlateKeys;
        PDFWrite_StreamObject(record.object, compress ? PDFWrite_Deflate(v.data) : v.data, keys);
    } else {
        PDFWrite_BeginObject(record.object);
        Puts(("<<" + keys + "\n>>\nendobj\n").c_str());
    }
}

} // namespace

int32_t PDFWrite_RegisterFunction(const PSFunction &function) {
    return Writable(function) ? RegisterWritable(function) : 0;
}

PdfShadingRecord *PDFWrite_RegisterShading(const PSShading &s) {
    int32_t components = s.Space.Components[0];
    if (!DeviceSpace(s.Space) || s.ShadingType < 1 || s.ShadingType > 7 || s.FunctionCount < 0 ||
        s.FunctionCount > kShadingMaxComponents)
        return nullptr;
    for (int32_t i = 0; i < s.FunctionCount; ++i)
        if (!Writable(s.Functions[i])) return nullptr;
    PdfShading v;
    v.type = s.ShadingType;
    v.components = components;
    for (int32_t i = 0; i < s.FunctionCount; ++i)
        v.functions.push_back(RegisterWritable(s.Functions[i]));
    v.hasBBox = s.HasBBox != 0;
    if (v.hasBBox) std::copy(s.BBox, s.BBox + 4, v.bbox.begin());
    if (v.type == 1) {
        std::copy(s.Domain, s.Domain + 4, v.domain.begin());
        v.matrix = {s.Matrix.a, s.Matrix.b, s.Matrix.c, s.Matrix.d, s.Matrix.tx, s.Matrix.ty};
    } else if (v.type <= 3) {
        std::copy(s.Coords, s.Coords + 6, v.coords.begin());
        v.domain[0] = s.Domain[0], v.domain[1] = s.Domain[1];
        v.extend = {s.Extend[0] != 0, s.Extend[1] != 0};
    } else {
        int32_t colors = s.FunctionCount > 0 ? 1 : components;
        v.verticesPerRow = v.type == 5 ? s.VerticesPerRow : 0;
        if (ps::is_class(s.DataSource, ps::kArrayLike)) {
            PackMesh(s.DataSource, colors, &v);
        } else if (!ReadMesh(s, colors, &v)) {
            return nullptr;
        }
    }
    for (PdfShadingRecord &record : PdfWriter.shadings)
        if (record.shading == v) return &record;
    PdfShadingRecord record{++PdfWriter.nextShading, PostScript() ? 0 : PDFWrite_NewObject(), false,
                            std::move(v)};
    WriteShading(record);
    PdfWriter.shadings.push_back(std::move(record));
    return &PdfWriter.shadings.back();
}

void PDFWrite_ShadingResources(int32_t slot) {
    bool any = false;
    for (PdfShadingRecord &record : PdfWriter.shadings) {
        if (!record.used) continue;
        if (!any) PDFWrite_Puts(slot, "/Shading <<\n");
        any = true;
        PDFWrite_Puts(
            slot, ("/Sh" + Text(record.resource) + " " + Text(record.object) + " 0 R\n").c_str());
        record.used = false;
    }
    if (any) PDFWrite_Puts(slot, ">>\n");
}

namespace {

// A shading painted with "sh" in PDF and PostScript; 0 when it is left to the engine (which
// paints it with fills, inverted ones under PDF_NegativeImage).
int ShadingPdf(const PSShading &shading) {
    if (PdfParams.negative) return 0;
    PDFWrite_CloseRun();
    PDFWrite_UpdateClip();
    PDFWrite_EndText();
    Matrix m = PDFWrite_PageMatrix(GC.CTM);
    if (!Matrix_IsFinite(m)) return 0;
    PdfShadingRecord *record = PDFWrite_RegisterShading(shading);
    if (!record) return 0;
    record->used = true;
    int32_t out = PdfWriter.stream;
    PDFWrite_Puts(out, "q ");
    for (float v : {m.a, m.b, m.c, m.d, m.tx, m.ty})
        PDFWrite_RealBlank(out, v);
    PDFWrite_Puts(out, ("cm /Sh" + Text(record->resource) + " sh Q\n").c_str());
    return 1;
}

} // namespace

int PDFWrite_Shading(const PSShading *shading) {
    if (!shading || !PDFWrite_DocumentOpen()) return 0;
    if (PdfWriter.mode == kModeSVG) return SVGWrite_Shading(shading);
    return ShadingPdf(*shading);
}
