// Test helpers for page 0 of Access 97 (Jet 3) files: changing what lies in its masked part.
#pragma once

#include "data/jet/format/JetHeader.h"

#include <QByteArray>
#include <functional>

namespace tv::jet3test {

// Changes page 0 of the Jet 3 file `bytes` where it is masked: `edit` sees the page unmasked.
inline void EditHeader(QByteArray& bytes, const std::function<void(uint8_t*)>& edit) {
    constexpr size_t kPage = 2048, kMaskLength = 126;
    auto* page0 = reinterpret_cast<uint8_t*>(bytes.data());
    ToggleJetHeaderMask(page0, kPage, kMaskLength);
    edit(page0);
    ToggleJetHeaderMask(page0, kPage, kMaskLength);
}

// Makes the file's code page `codePage`.
inline void SetCodePage(QByteArray& bytes, int codePage) {
    EditHeader(bytes, [&](uint8_t* p) {
        p[0x3C] = uint8_t(codePage);
        p[0x3D] = uint8_t(codePage >> 8);
    });
}

}  // namespace tv::jet3test
