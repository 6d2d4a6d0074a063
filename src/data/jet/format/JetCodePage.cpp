/*
 * Turns stored text into UTF-8 and single characters back into code page bytes. A codec without a
 * table passes decoding on to the JetText functions, while one with a table maps each byte itself.
 * DecodeInto does the work on a buffer the caller has sized with Room; DecodeUtf8 supplies that
 * buffer, and Decode builds its QString from the result.
 */
#include "data/jet/format/JetCodePage.h"

#include "data/jet/format/JetText.h"

#include <cstring>
#include <vector>

namespace tv {

namespace {

constexpr int kDefaultCodePage = 1252;

// Writes one to three bytes and returns the position after them: U+0416 becomes D0 96. There is no
// four-byte form, so `c` must not be half of a surrogate pair.
char* PutUtf8(char* at, char16_t c) {
    if (c < 0x80) {
        *at++ = char(c);
    } else if (c < 0x800) {
        *at++ = char(0xC0 | (c >> 6));
        *at++ = char(0x80 | (c & 0x3F));
    } else {
        *at++ = char(0xE0 | (c >> 12));
        *at++ = char(0x80 | ((c >> 6) & 0x3F));
        *at++ = char(0x80 | (c & 0x3F));
    }
    return at;
}

}  // namespace

const JetTextCodec& JetTextCodec::Unicode() {
    static const JetTextCodec codec(nullptr);
    return codec;
}

const JetTextCodec& JetTextCodec::ForCodePage(int codePage) {
    // Made once and never resized, so the references handed out stay valid.
    static const std::vector<JetTextCodec> codecs = [] {
        std::vector<JetTextCodec> out;
        out.reserve(jetcodepages::kTableCount);
        for (size_t i = 0; i < jetcodepages::kTableCount; ++i) out.push_back(JetTextCodec(&jetcodepages::kTables[i]));
        return out;
    }();
    // Only 0 is replaced by the default; any other number without a table raises, and the message
    // names the number as passed in.
    const int wanted = codePage == 0 ? kDefaultCodePage : codePage;
    for (const JetTextCodec& codec : codecs) {
        if (codec.CodePage() == wanted) return codec;
    }
    throw EJetError(QStringLiteral("the database's text is in code page %1, which cannot be decoded here "
                                   "(code pages 874 and 1250 to 1258 can)")
                        .arg(codePage));
}

// One stored byte becomes at most three UTF-8 bytes, hence the factor 3.
size_t JetTextCodec::Room(size_t size) const { return table_ ? 3 * size + 16 : JetDecodedTextRoom(size); }

size_t JetTextCodec::DecodeInto(const uint8_t* data, size_t size, char* out) const {
    if (!table_) return JetDecodeTextInto(data, size, out);
    char* at = out;
    for (size_t i = 0; i < size; ++i) {
        const uint8_t b = data[i];
        if (b < 0x80) {
            *at++ = char(b);
        } else {
            at = PutUtf8(at, table_->upper[b - 0x80]);
        }
    }
    return size_t(at - out);
}

void JetTextCodec::DecodeUtf8(const uint8_t* data, size_t size, QByteArray& out) const {
    if (!table_) return JetDecodeTextUtf8(data, size, out);
    const size_t room = Room(size);
    char local[1024];
    // With a table, up to 336 stored bytes fit (3 * 336 + 16 = 1024), and `out` is then sized
    // once, to the exact length.
    if (room <= sizeof local) {
        const size_t length = DecodeInto(data, size, local);
        out.resize(qsizetype(length));
        if (length != 0) std::memcpy(out.data(), local, length);
        return;
    }
    out.resize(qsizetype(room));
    // DecodeInto finishes writing before the outer resize cuts `out` from the worst case to the
    // length used.
    out.resize(qsizetype(DecodeInto(data, size, out.data())));
}

QString JetTextCodec::Decode(JetBytes bytes) const {
    QByteArray utf8;
    DecodeUtf8(bytes, utf8);
    return QString::fromUtf8(utf8);
}

bool JetTextCodec::Encode(char16_t c, uint8_t& byte) const {
    if (!table_) return false;
    if (c < 0x80) {
        byte = uint8_t(c);
        return true;
    }
    // Searches the upper half in order, so the lowest byte wins if a character occurs twice; on
    // failure `byte` is left unchanged.
    for (int i = 0; i < 128; ++i) {
        if (table_->upper[i] == c) {
            byte = uint8_t(0x80 + i);
            return true;
        }
    }
    return false;
}

}  // namespace tv
