// Hands out a fuzz input's bytes as the small numbers a harness needs; past the end every read
// gives 0, so a short input still drives a whole, shorter run.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace kestrel::fuzz {

class FuzzInput {
public:
    FuzzInput(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}

    bool empty() const { return pos_ == size_; }
    std::size_t left() const { return size_ - pos_; }
    const char* rest() const { return reinterpret_cast<const char*>(data_ + pos_); }
    void Skip(std::size_t count) { pos_ += count < left() ? count : left(); }

    std::uint8_t U8() { return empty() ? 0 : data_[pos_++]; }
    std::uint16_t U16() { return static_cast<std::uint16_t>(U8() | U8() << 8); }
    // A number from `low` to `high`.
    int Between(int low, int high) {
        return low + static_cast<int>(U16() % static_cast<unsigned>(high - low + 1));
    }
    // Up to `most` bytes.
    std::string_view Text(std::size_t most) {
        const std::size_t count = U8() % (most + 1);
        const std::string_view text(rest(), count < left() ? count : left());
        Skip(text.size());
        return text;
    }

private:
    const std::uint8_t* data_;
    std::size_t size_;
    std::size_t pos_ = 0;
};

} // namespace kestrel::fuzz
