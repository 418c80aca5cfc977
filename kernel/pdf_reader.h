// The PDF reader: the cross-reference tables and streams of the Prev chain (and the streams of
// hybrid files' XRefStm), indirect objects fetched on demand and cached, those compressed in
// object streams among them, and the page list with inherited MediaBox and Rotate. Values
// are kernel objects: PS_token reads the syntax and the operand stack is the work stack.
//
// An indirect reference is an object of type kPdfRefType whose integer value is the object
// number and whose length field holds the generation. A stream is a dictionary with the key
// "stream" holding the file offset of its data.
//
// Functions that can fail return null for success or a failure text; damage inside objects is
// logged and read over.
#pragma once

#include "kernel/kernel.h"

#include <cstdint>

inline constexpr int kPdfRefType = kDeleteType;

// The vocabulary of the reader and the converter, interned once: PDF_NAME(field, "text").
#define PDF_NAMES(X)                                                                               \
    X(DictOpen, "<<")                                                                              \
    X(DictClose, ">>")                                                                             \
    X(ArrayOpen, "[")                                                                              \
    X(ArrayClose, "]")                                                                             \
    X(R, "R")                                                                                      \
    X(null, "null")                                                                                \
    X(True, "true")                                                                                \
    X(False, "false")                                                                              \
    X(Size, "Size")                                                                                \
    X(Root, "Root")                                                                                \
    X(Encrypt, "Encrypt")                                                                          \
    X(Prev, "Prev")                                                                                \
    X(trailer, "trailer")                                                                          \
    X(obj, "obj")                                                                                  \
    X(endobj, "endobj")                                                                            \
    X(stream, "stream")                                                                            \
    X(endstream, "endstream")                                                                      \
    X(Contents, "Contents")                                                                        \
    X(Length, "Length")                                                                            \
    X(Filter, "Filter")                                                                            \
    X(Type, "Type")                                                                                \
    X(Page, "Page")                                                                                \
    X(Pages, "Pages")                                                                              \
    X(MediaBox, "MediaBox")                                                                        \
    X(CropBox, "CropBox")                                                                          \
    X(ArtBox, "ArtBox")                                                                            \
    X(Kids, "Kids")                                                                                \
    X(Count, "Count")                                                                              \
    X(Resources, "Resources")                                                                      \
    X(Parent, "Parent")                                                                            \
    X(ExtGState, "ExtGState")                                                                      \
    X(ColorSpace, "ColorSpace")                                                                    \
    X(ICCBased, "ICCBased")                                                                        \
    X(N, "N")                                                                                      \
    X(Alternate, "Alternate")                                                                      \
    X(CalGray, "CalGray")                                                                          \
    X(CalRGB, "CalRGB")                                                                            \
    X(Lab, "Lab")                                                                                  \
    X(Separation, "Separation")                                                                    \
    X(DeviceN, "DeviceN")                                                                          \
    X(Shading, "Shading")                                                                          \
    X(Pattern, "Pattern")                                                                          \
    X(XObject, "XObject")                                                                          \
    X(Do, "Do")                                                                                    \
    X(Image, "Image")                                                                              \
    X(Form, "Form")                                                                                \
    X(BI, "BI")                                                                                    \
    X(ID, "ID")                                                                                    \
    X(EI, "EI")                                                                                    \
    X(F, "F")                                                                                      \
    X(DP, "DP")                                                                                    \
    X(H, "H")                                                                                      \
    X(Height, "Height")                                                                            \
    X(W, "W")                                                                                      \
    X(Width, "Width")                                                                              \
    X(BPC, "BPC")                                                                                  \
    X(BitsPerComponent, "BitsPerComponent")                                                        \
    X(AHx, "AHx")                                                                                  \
    X(ASCIIHexDecode, "ASCIIHexDecode")                                                            \
    X(A85, "A85")                                                                                  \
    X(ASCII85Decode, "ASCII85Decode")                                                              \
    X(CS, "CS")                                                                                    \
    X(RGB, "RGB")                                                                                  \
    X(DeviceRGB, "DeviceRGB")                                                                      \
    X(G, "G")                                                                                      \
    X(DeviceGray, "DeviceGray")                                                                    \
    X(CMYK, "CMYK")                                                                                \
    X(DeviceCMYK, "DeviceCMYK")                                                                    \
    X(I, "I")                                                                                      \
    X(Indexed, "Indexed")                                                                          \
    X(IM, "IM")                                                                                    \
    X(ImageMask, "ImageMask")                                                                      \
    X(Font, "Font")                                                                                \
    X(BaseFont, "BaseFont")                                                                        \
    X(FontDescriptor, "FontDescriptor")                                                            \
    X(FontFile, "FontFile")                                                                        \
    X(Length1, "Length1")                                                                          \
    X(Length2, "Length2")                                                                          \
    X(Length3, "Length3")                                                                          \
    X(FontFile2, "FontFile2")                                                                      \
    X(FontFile3, "FontFile3")                                                                      \
    X(Subtype, "Subtype")                                                                          \
    X(Type0, "Type0")                                                                              \
    X(Type1, "Type1")                                                                              \
    X(Type3, "Type3")                                                                              \
    X(Encoding, "Encoding")                                                                        \
    X(BaseEncoding, "BaseEncoding")                                                                \
    X(Differences, "Differences")                                                                  \
    X(DescendantFonts, "DescendantFonts")                                                          \
    X(ToUnicode, "ToUnicode")                                                                      \
    X(CIDFontType2, "CIDFontType2")                                                                \
    X(CIDToGIDMap, "CIDToGIDMap")                                                                  \
    X(DW, "DW")                                                                                    \
    X(W2, "W2")                                                                                    \
    X(DW2, "DW2")                                                                                  \
    X(Identity, "Identity")                                                                        \
    X(Name, "Name")                                                                                \
    X(Rotate, "Rotate")                                                                            \
    X(Fl, "Fl")                                                                                    \
    X(FlateDecode, "FlateDecode")                                                                  \
    X(JPXDecode, "JPXDecode")                                                                      \
    X(CA, "CA")                                                                                    \
    X(ca, "ca")                                                                                    \
    X(BM, "BM")                                                                                    \
    X(Normal, "Normal")                                                                            \
    X(Compatible, "Compatible")                                                                    \
    X(SMask, "SMask")                                                                              \
    X(None, "None")                                                                                \
    X(SMaskInData, "SMaskInData")                                                                  \
    X(CharProcs, "CharProcs")                                                                      \
    X(PatternType, "PatternType")                                                                  \
    X(DecodeParms, "DecodeParms")                                                                  \
    X(FunctionType, "FunctionType")                                                                \
    X(XRef, "XRef")                                                                                \
    X(XRefStm, "XRefStm")                                                                          \
    X(Index, "Index")                                                                              \
    X(ObjStm, "ObjStm")                                                                            \
    X(First, "First")

#define PDF_NAME_FIELD(field, text) PSNameId field;
struct PdfNames {
    PDF_NAMES(PDF_NAME_FIELD)
};
#undef PDF_NAME_FIELD
extern PdfNames PdfName;

// One object number of the cross-reference table.
struct PdfXrefEntry {
    int64_t offset;       // of the object's header, or its index in its object stream; -1 while
                          // no section has given the number
    int32_t objectStream; // the number of the object stream that holds it, or -1
    uint16_t generation;  // of the entry
    int16_t inuse;        // 1 for type n (and 1 and 2 of a stream), 0 for type f (0)
    PSObject cached;      // a reference until the object is fetched, then its value
};

// The reader's state, one document per process.
struct PdfReaderState {
    int32_t slot = -1; // the PDF's file slot
    int64_t fileSize = 0;
    int64_t startxref = 0;
    PSObject trailer = {}; // of the newest section
    PSObject root = {};    // the Root reference
    int32_t size = 0;      // entries of the table
    PdfXrefEntry *xref = nullptr;
    int32_t pageCount = 0;
    PSObject *pages = nullptr; // each page as its parent's Kids array holds it
    int rotation = 0;          // of the page Pdf_PageBox read last
};
extern PdfReaderState PdfReader;

// Limits that keep hostile files bounded.
inline constexpr int kPdfMaxSections = 4096;       // sections of the Prev chain
inline constexpr int kPdfMaxTreeDepth = 256;       // levels of the page tree
inline constexpr int kPdfMinEntryBytes = 20;       // the bytes of one cross-reference entry
inline constexpr int32_t kPdfXrefTailBytes = 1024; // searched for startxref
inline constexpr int kPdfMaxFilters = 31;          // filters of one chain after the SubFileDecode
inline constexpr int kPdfMaxFieldBytes = 8;        // of a field of a cross-reference stream row
inline constexpr int32_t kPdfMaxObjects = 8388607; // object numbers, as PDF readers take them
inline constexpr int64_t kPdfMaxDecoded = int64_t(256) << 20; // bytes of an xref or object stream
inline constexpr int kPdfMaxObjectStreamNesting = 8; // object streams whose keys need another

void Pdf_InternNames();
const char *Pdf_Open(const char *path);
// One complete value at the slot's position, built on the operand stack above what it holds.
const char *Pdf_ParseObject(int32_t slot, PSObject *value);
const char *Pdf_ReadXref(int32_t slot);
// An object that cannot be had is the null object without a failure text.
const char *Pdf_FetchObject(int32_t number, int32_t generation, PSObject *value);
// A reference is replaced by its value where it stands (in the dictionary or the array).
int Pdf_DictGet(const PSObject &dict, PSNameId key, PSObject *value);
int Pdf_ArrayGet(const PSObject &array, int32_t index, PSObject *value);
// The integer value of a key, or false.
bool Pdf_IntegerKey(const PSObject &dict, PSNameId key, int32_t *value);
// Resolves a value that may be a reference: its value, or null.
PSObject Pdf_Resolve(const PSObject &value);
int32_t Pdf_CollectPages(const PSObject &node, const PSObject &box, int rotate, int32_t index);
// The page's box (ArtBox, CropBox or MediaBox); sets PdfReader.rotation.
PSObject Pdf_PageBox(int32_t index);
// The page's dictionary, or null after a warning.
PSObject Pdf_PageDict(int32_t index);
float Pdf_Number(const PSObject &value);

// The decoded data of a stream: a SubFileDecode of its Length bytes of the PDF file, then its
// filters with their DecodeParms. Closes what it opened when it goes.
class PdfFilterChain {
  public:
    // Opens the chain at the stream's data; slot() is -1 when that failed.
    explicit PdfFilterChain(const PSObject &stream);
    ~PdfFilterChain();
    PdfFilterChain(const PdfFilterChain &) = delete;
    PdfFilterChain &operator=(const PdfFilterChain &) = delete;
    int32_t slot() const { return count_ ? slots_[count_ - 1] : -1; }
    // Whether every filter of the stream opened (a filter that did not is left out).
    bool whole() const { return whole_; }

  private:
    int32_t slots_[kPdfMaxFilters + 1];
    int count_ = 0;
    bool whole_ = false;
};

// The bytes of a stream in the PDF file: false when its data offset or Length are missing or
// reach past the file.
bool Pdf_StreamPlace(const PSObject &stream, int64_t *offset, int32_t *length);
// Closes the file and forgets the document.
void Pdf_Close();
