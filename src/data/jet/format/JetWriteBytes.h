// Bounds-checked little-endian writes into a page or record being built: the writable
// counterpart of JetBytes.
//
// Every byte the writer puts into a page buffer goes through a JetWriteBytes: a write, a fill,
// a copy or a sub-span that would reach past the span's end raises EJetError ("damaged file:
// ..."; the writer only writes where the structures it read say, so a place outside the page
// means those structures were wrong) and writes nothing, instead of touching other memory.
//
// A span is a view: it does not own its bytes. One made from a QByteArray detaches that
// array once and then points into it, so the array must be neither resized nor copied from
// and written through another handle while the span is in use.
#pragma once

#include "data/jet/format/JetBytes.h"

#include <QByteArray>
#include <QByteArrayView>
#include <cstdint>
#include <cstring>

namespace tv {

class JetWriteBytes {
public:
    JetWriteBytes(uint8_t* data, size_t size) : data_(data), size_(size) {}
    // A span over all of `bytes` (detached here, so the writes reach only this array).
    explicit JetWriteBytes(QByteArray& bytes)
        : data_(reinterpret_cast<uint8_t*>(bytes.data())), size_(size_t(bytes.size())) {}

    size_t Size() const { return size_; }
    uint8_t* Data() { return data_; }
    // The same bytes as a read view.
    JetBytes Read() const { return JetBytes(data_, size_); }
    bool Contains(size_t offset, size_t length) const { return offset <= size_ && length <= size_ - offset; }

    // The sub-span [offset, offset + length); raises EJetError when it does not fit.
    JetWriteBytes Sub(size_t offset, size_t length) {
        Require(offset, length);
        return JetWriteBytes(data_ + offset, length);
    }

    void PutU8(size_t offset, uint8_t v) { Write(offset, v, 1); }
    void PutU16(size_t offset, uint16_t v) { Write(offset, v, 2); }
    void PutU24(size_t offset, uint32_t v) { Write(offset, v, 3); }
    void PutU32(size_t offset, uint32_t v) { Write(offset, v, 4); }
    void PutU64(size_t offset, uint64_t v) { Write(offset, v, 8); }
    // `bytes` bytes of `v`, most significant first (index entries store their pointers so).
    void PutBigEndian(size_t offset, uint64_t v, int bytes) {
        Require(offset, size_t(bytes));
        for (int i = 0; i < bytes; ++i) data_[offset + size_t(i)] = uint8_t(v >> (8 * (bytes - 1 - i)));
    }
    void Put(size_t offset, QByteArrayView bytes) {
        Require(offset, size_t(bytes.size()));
        if (!bytes.isEmpty()) std::memcpy(data_ + offset, bytes.data(), size_t(bytes.size()));
    }
    void Fill(size_t offset, size_t length, uint8_t v) {
        Require(offset, length);
        std::memset(data_ + offset, v, length);
    }

    // Bit `bit` of the span read as a bitmap (bit 0 the low bit of the first byte).
    bool Bit(size_t bit) const {
        Require(bit / 8, 1);
        return (data_[bit / 8] >> (bit % 8)) & 1;
    }
    void SetBit(size_t bit, bool on) {
        Require(bit / 8, 1);
        if (on) data_[bit / 8] |= uint8_t(1u << (bit % 8));
        else data_[bit / 8] &= uint8_t(~(1u << (bit % 8)));
    }

private:
    void Require(size_t offset, size_t length) const {
        if (!Contains(offset, length)) JetDamaged("a field to be written lies outside its page or record");
    }
    void Write(size_t offset, uint64_t v, int bytes) {
        Require(offset, size_t(bytes));
        for (int i = 0; i < bytes; ++i) data_[offset + size_t(i)] = uint8_t(v >> (8 * i));
    }

    uint8_t* data_ = nullptr;
    size_t size_ = 0;
};

// Appends the `bytes` low bytes of `v`, least significant first, to a record being built.
inline void JetAppendLE(QByteArray& out, uint64_t v, int bytes) {
    for (int i = 0; i < bytes; ++i) out.append(char((v >> (8 * i)) & 0xFF));
}

// A read view over all of `bytes`, without a reference to them (the caller keeps them alive).
inline JetBytes JetViewOf(const QByteArray& bytes) {
    return JetBytes(reinterpret_cast<const uint8_t*>(bytes.constData()), size_t(bytes.size()));
}

}  // namespace tv
