#include "data/jet/format/JetHeader.h"

#include "data/jet/format/JetFile.h"

#include <array>
#include <cmath>
#include <vector>

namespace tv {

namespace {

using namespace jetheader;

// The obfuscation of page 0 is an RC4 key stream with a fixed key, XOR-ed from offset 0x18.
std::array<uint8_t, kMaskLength> HeaderKeyStream() {
    const uint8_t key[4] = {0xC7, 0xDA, 0x39, 0x6B};
    std::array<uint8_t, 256> s;
    for (int i = 0; i < 256; ++i) s[i] = uint8_t(i);
    for (int i = 0, j = 0; i < 256; ++i) {
        j = (j + s[i] + key[i % 4]) & 0xFF;
        std::swap(s[i], s[j]);
    }
    std::array<uint8_t, kMaskLength> out;
    for (size_t n = 0, i = 0, j = 0; n < kMaskLength; ++n) {
        i = (i + 1) & 0xFF;
        j = (j + s[i]) & 0xFF;
        std::swap(s[i], s[j]);
        out[n] = s[(s[i] + s[j]) & 0xFF];
    }
    return out;
}

// Whether the password field, unmasked, holds anything. Jet 4.0 masks the field a second
// time with the four bytes of the whole days of the creation date; Jet 3 does not.
bool HasPassword(const uint8_t* page0, size_t size, const JetFormat& format) {
    uint8_t dateMask[4] = {};
    if (format.passwordDateMask) {
        double created = JetBytes(page0, size).F64(kCreationDate);
        int32_t days = std::isfinite(created) && std::fabs(created) < 2e9 ? int32_t(created) : 0;
        for (int i = 0; i < 4; ++i) dateMask[i] = uint8_t(uint32_t(days) >> (8 * i));
    }
    for (size_t i = 0; i < format.passwordLength; ++i) {
        if ((page0[kPassword + i] ^ dateMask[i % 4]) != 0) return true;
    }
    return false;
}

}  // namespace

const JetFormat& JetFormatOf(JetBytes file) {
    static const char kJet[] = "Standard Jet DB";
    static const char kAce[] = "Standard ACE DB";
    if (file.Size() < 0x20) throw EJetError(QStringLiteral("not a Jet database (the file is too short)"));
    JetBytes head = file.Sub(0, kVersion + 1);
    bool jet = std::memcmp(head.Data() + 4, kJet, 15) == 0;
    bool ace = std::memcmp(head.Data() + 4, kAce, 15) == 0;
    if (head.U32(0) != 0x100 || (!jet && !ace)) throw EJetError(QStringLiteral("not a Jet database"));
    uint8_t version = head.U8(kVersion);
    if (ace || version >= 2)
        throw EJetError(
            QStringLiteral("unsupported format: Access 2007 or later (ACE, an .accdb database); "
                           "only Jet 3 (Access 97) and Jet 4.0 (Access 2000 to 2003) files can be read"));
    return version == 0 ? JetFormat::Jet3() : JetFormat::Jet4();
}

void ToggleJetHeaderMask(uint8_t* page0, size_t size, size_t length) {
    static const std::array<uint8_t, kMaskLength> stream = HeaderKeyStream();
    for (size_t i = 0; i < std::min(length, kMaskLength) && kMaskStart + i < size; ++i) page0[kMaskStart + i] ^= stream[i];
}

JetHeaderInfo CheckJetHeader(JetBytes file) {
    JetHeaderInfo info;
    info.format = &JetFormatOf(file);
    const JetFormat& format = *info.format;
    if (file.Size() < format.pageSize) JetDamaged("the file is shorter than its first page");
    std::vector<uint8_t> page0(file.Data(), file.Data() + format.pageSize);
    ToggleJetHeaderMask(page0.data(), page0.size(), format.headerMaskLength);
    if (HasPassword(page0.data(), page0.size(), format))
        throw EJetError(
            QStringLiteral("the database is protected by a password; "
                           "password-protected databases cannot be opened"));
    JetBytes page(page0.data(), page0.size());
    if (page.U32(kEncodingKey) != 0)
        throw EJetError(QStringLiteral("the database is encrypted; encrypted databases cannot be opened"));
    info.codePage = page.U16(format.headerCodePage);
    info.sortOrder = page.U16(format.headerSortOrder);
    return info;
}

}  // namespace tv
