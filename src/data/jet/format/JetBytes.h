// Bounds-checked little-endian reads over a span of the file.
//
// Every number the reader takes from the file goes through a JetBytes: a read or a sub-span
// that would reach past the span's end raises EJetError instead of touching other memory.
//
// A span made from a QByteArray (a page handed out by a page store) holds a shared reference
// to it, and so does every sub-span cut from it: the bytes stay alive for as long as any span
// over them does, whatever the store's cache drops meanwhile. A span made from a plain
// pointer is a view: its maker keeps the bytes alive.
#pragma once

#include "data/jet/format/JetError.h"

#include <QByteArray>
#include <bit>
#include <cstdint>
#include <cstring>

namespace tv {

class JetBytes {
public:
    JetBytes() = default;
    JetBytes(const uint8_t* data, size_t size) : data_(data), size_(size) {}
    // A span over all of `owned`, keeping it alive.
    explicit JetBytes(QByteArray owned)
        : data_(reinterpret_cast<const uint8_t*>(owned.constData())),
          size_(size_t(owned.size())),
          owner_(std::move(owned)) {}

    const uint8_t* Data() const { return data_; }
    size_t Size() const { return size_; }
    bool Empty() const { return size_ == 0; }

    // True when [offset, offset + length) lies inside the span (overflow-safe).
    bool Contains(size_t offset, size_t length) const { return offset <= size_ && length <= size_ - offset; }

    // The sub-span [offset, offset + length); raises EJetError when it does not fit.
    JetBytes Sub(size_t offset, size_t length) const {
        Require(offset, length);
        return JetBytes(data_ + offset, length, owner_);
    }
    // The same span as a view, without a reference to its bytes: cheaper to cut and copy, for
    // use while this span (or another holding the bytes) is alive.
    JetBytes View() const { return JetBytes(data_, size_); }
    // The rest of the span from offset on; raises EJetError when offset is past the end.
    JetBytes From(size_t offset) const { return Sub(offset, offset <= size_ ? size_ - offset : 1); }

    uint8_t U8(size_t offset) const {
        Require(offset, 1);
        return data_[offset];
    }
    uint16_t U16(size_t offset) const { return uint16_t(Read<2>(offset)); }
    uint32_t U32(size_t offset) const { return uint32_t(Read<4>(offset)); }
    uint64_t U64(size_t offset) const { return Read<8>(offset); }
    int16_t I16(size_t offset) const { return int16_t(U16(offset)); }
    int32_t I32(size_t offset) const { return int32_t(U32(offset)); }
    int64_t I64(size_t offset) const { return int64_t(U64(offset)); }
    float F32(size_t offset) const {
        uint32_t v = U32(offset);
        float f;
        std::memcpy(&f, &v, 4);
        return f;
    }
    double F64(size_t offset) const {
        uint64_t v = U64(offset);
        double d;
        std::memcpy(&d, &v, 8);
        return d;
    }

private:
    JetBytes(const uint8_t* data, size_t size, const QByteArray& owner) : data_(data), size_(size), owner_(owner) {}
    void Require(size_t offset, size_t length) const {
        if (!Contains(offset, length)) JetDamaged("a field lies outside its page or record");
    }
    template <int N>
    uint64_t Read(size_t offset) const {
        Require(offset, N);
        uint64_t v = 0;
        if constexpr (std::endian::native == std::endian::little && (N == 2 || N == 4 || N == 8)) {
            std::memcpy(&v, data_ + offset, N);  // one load where the CPU's order is the file's
        } else {
            for (int i = N - 1; i >= 0; --i) v = (v << 8) | data_[offset + i];
        }
        return v;
    }

    const uint8_t* data_ = nullptr;
    size_t size_ = 0;
    QByteArray owner_;  // empty for a view
};

}  // namespace tv
