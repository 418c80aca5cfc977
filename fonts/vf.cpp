// Load_VF: the checksum, design size, local fonts, character widths and packets of a virtual
// font, with the pages of a Unicode virtual font for codes above 255.
#include "fonts/font_file_internal.h"
#include "fonts/tex_font_pool.h"
#include "kernel/kernel.h"

#include <cstring>
#include <string>

namespace {

constexpr char kVfTag[] = "VF";

// VF commands.
constexpr int kLongChar = 242;
constexpr int kFntDef1 = 243;
constexpr int kFntDef4 = 246;
constexpr int kPre = 247;
constexpr int kPost = 248;
constexpr int kVfId = 202;

constexpr int kMaxLocalName = 32;     // area and name together stay below this
constexpr int32_t kMaxPacket = 65535; // a stored packet's length is 16 bits
constexpr int32_t kMaxVfCode = 65535; // the 256 pages of 256 codes of the Unicode tables
// Local fonts are loaded as they are defined, so virtual fonts built on virtual fonts nest
// the loads; real fonts nest two or three deep.
constexpr int kMaxVfNesting = 16;

int VfNesting = 0;

template <class T> T *Cleared(int32_t count) {
    void *block = xmalloc(size_t(count) * sizeof(T), kVfTag);
    if (block) memset(block, 0, size_t(count) * sizeof(T));
    return static_cast<T *>(block);
}

void ReleasePackets(VfPacket *packets) {
    for (int i = 0; i < kFontCodes; ++i) {
        if (packets[i]) xfree(packets[i], kVfTag);
    }
}

// Releases everything a VF load attached and leaves the record without metrics.
void ReleaseVf(TeXFontRecord *record) {
    if (record->unicodePackets) {
        for (int page = 1; page < kFontCodes; ++page) {
            if (!record->unicodePackets[page]) continue;
            ReleasePackets(record->unicodePackets[page]);
            xfree(record->unicodePackets[page], kVfTag);
        }
        xfree(record->unicodePackets, kVfTag);
    }
    if (record->unicodeWidths) {
        for (int page = 1; page < kFontCodes; ++page) {
            if (record->unicodeWidths[page]) xfree(record->unicodeWidths[page], kVfTag);
        }
        xfree(record->unicodeWidths, kVfTag);
    }
    if (record->packets) {
        ReleasePackets(record->packets);
        xfree(record->packets, kVfTag);
    }
    if (record->widths) xfree(record->widths, kVfTag);
    if (record->localFonts) xfree(record->localFonts, kVfTag);
    record->widths = nullptr;
    record->unicodeWidths = nullptr;
    record->localFonts = nullptr;
    record->packets = nullptr;
    record->unicodePackets = nullptr;
}

class VfReader {
  public:
    VfReader(TeXFontRecord *record, const char *path, const std::vector<unsigned char> &bytes)
        : record_(record), path_(path), in_(bytes.data(), bytes.size()) {}

    // 0, or the reason of the failure.
    const char *read() {
        if (const char *failure = allocate()) return failure;
        if (in_.read(1) != kPre) return "expected pre";
        if (in_.read(1) != kVfId) return "wrong id byte";
        in_.skip(in_.read(1));
        record_->checksum = in_.read(4);
        record_->designSize = int32_t(in_.read(4)) / 16;
        if (in_.ended()) return kMissingPostamble;
        int command = int(in_.read(1));
        while (!in_.ended() && command >= kFntDef1 && command <= kFntDef4) {
            if (const char *failure = define_font(command)) return failure;
            command = int(in_.read(1));
        }
        if (in_.ended()) return kMissingPostamble;
        if (command >= kPre) return "unexpected command in preamble";
        while (command < kFntDef1) {
            if (const char *failure = read_packet(command)) return failure;
            command = int(in_.read(1));
            if (in_.ended()) return kMissingPostamble;
        }
        return command == kPost ? nullptr : kMissingPostamble;
    }

  private:
    static constexpr const char *kMissingPostamble = "missing postamble";

    const char *allocate() {
        record_->localFonts = nullptr;
        record_->packets = nullptr;
        if (!(record_->widths = Cleared<int32_t>(kFontCodes))) {
            return "Not enought memory for with vector";
        }
        record_->unicodeWidths = nullptr;
        if (!(record_->localFonts = Cleared<VfLocalFont>(kVfLocalFontCount))) {
            return "Not enought memory for VF struct";
        }
        if (!(record_->packets = Cleared<VfPacket>(kFontCodes)))
            return "Not enought memory for VFcode";
        record_->unicodePackets = nullptr;
        return nullptr;
    }

    const char *define_font(int command) {
        int bytes = command - kFntDef1 + 1; // unsigned, but for the 4-byte form
        int32_t number = bytes == 4 ? in_.read_signed(4) : int32_t(in_.read(bytes));
        if (in_.ended()) return kMissingPostamble;
        if (number < 0 || number >= kVfLocalFontCount) return "Font number out of range";
        in_.skip(4); // checksum
        int32_t scale = int32_t(in_.read(4)) / 16;
        in_.skip(4); // design size
        uint32_t area = in_.read(1), length = in_.read(1);
        if (in_.ended()) return kMissingPostamble;
        if (area + length >= kMaxLocalName) return "! Too long font name";
        std::string name(reinterpret_cast<const char *>(in_.here()),
                         in_.left() < area + length ? in_.left() : area + length);
        if (!in_.skip(area + length)) return kMissingPostamble;
        // a NUL in the name would make it another name than the file gives
        name.resize(strlen(name.c_str()));
        TeXFontRecord *font = FontPool_Find(name.c_str());
        record_->localFonts[number] = {scale, font};
        if (!font->widths) {
            if (VfNesting >= kMaxVfNesting) return "virtual fonts nested too deeply";
            ++VfNesting;
            FontPool_LoadMetrics(font);
            --VfNesting;
        }
        return nullptr;
    }

    const char *read_packet(int command) {
        int32_t length, code, width;
        if (command == kLongChar) {
            length = in_.read_signed(4);
            code = in_.read_signed(4);
            width = in_.read_signed(4);
            if (in_.ended()) return kMissingPostamble;
            if (length < 0) return "negative length packet";
        } else {
            length = command;
            code = int32_t(in_.read(1));
            width = int32_t(in_.read(3));
            if (in_.ended()) return kMissingPostamble;
        }
        if (length > kMaxPacket) return "packet longer than 65535 bytes";
        if (code < 0 || code > kMaxVfCode) return "character code out of range";
        if (in_.left() < size_t(length)) return kMissingPostamble;
        int32_t *widths = record_->widths;
        VfPacket *packets = record_->packets;
        if (code >= kFontCodes) {
            if (const char *failure = unicode_pages(code, &widths, &packets)) return failure;
        }
        auto packet = static_cast<VfPacket>(xmalloc(size_t(length) + 2, kVfTag));
        if (!packet) return "Not enought memory for VFcode";
        packet[0] = uint8_t(length >> 8);
        packet[1] = uint8_t(length);
        memcpy(packet + 2, in_.here(), size_t(length));
        in_.skip(size_t(length));
        int slot = code % kFontCodes;
        if (packets[slot]) xfree(packets[slot], kVfTag); // a code given twice keeps the last
        packets[slot] = packet;
        widths[slot] = StoredWidth(width);
        if (code < kFontCodes) record_->fixWords[slot] = width;
        return nullptr;
    }

    // The width and packet pages of a code above 255, made when missing.
    const char *unicode_pages(int32_t code, int32_t **widths, VfPacket **packets) {
        if (!record_->unicodeWidths) {
            LogMessage("Unicode font ", path_);
            if (!(record_->unicodeWidths = Cleared<int32_t *>(kFontCodes))) {
                return "Can't allocate width supervector";
            }
            record_->unicodeWidths[0] = record_->widths;
        }
        if (!record_->unicodePackets) {
            if (!(record_->unicodePackets = Cleared<VfPacket *>(kFontCodes))) {
                return "Can't allocate vf code superindex";
            }
            record_->unicodePackets[0] = record_->packets;
        }
        int page = code / kFontCodes;
        int32_t *&width_page = record_->unicodeWidths[page];
        if (!width_page && !(width_page = Cleared<int32_t>(kFontCodes))) {
            return "Can't allocate width slotvector";
        }
        VfPacket *&packet_page = record_->unicodePackets[page];
        if (!packet_page && !(packet_page = Cleared<VfPacket>(kFontCodes))) {
            return "Can't allocate vf code slot index";
        }
        *widths = width_page;
        *packets = packet_page;
        return nullptr;
    }

    TeXFontRecord *record_;
    const char *path_;
    FontBytes in_;
};

} // namespace

int Load_VF(TeXFontRecord *record, const char *path) {
    std::vector<unsigned char> bytes;
    if (!ReadFontFile(path, &bytes)) {
        LogMessage("ERROR: Can't open VF file: ", path);
        return 0;
    }
    LogMessage("Loading VF file: ", path);
    VfReader reader(record, path, bytes);
    const char *failure = reader.read();
    if (!failure) return 1;
    LogMessage("ERROR in VF file: ", failure);
    ReleaseVf(record);
    return 0;
}
