#include "utils/binary_circular_buffer.h"

#include <algorithm>
#include <cstring>
#include <new>

namespace utils {

BinaryCircularBuffer::BinaryCircularBuffer(std::uint64_t maxCapacity, std::uint64_t initialCapacity)
    : maxCapacity_(RoundUp8(maxCapacity)),
      initialCapacity_(RoundUp8(std::min(maxCapacity, initialCapacity))),
      empty_(true),
      storage_(nullptr),
      capacity_(0),
      read_(nullptr),
      write_(nullptr),
      wrapMark_(nullptr) {
    storage_ = new unsigned char[initialCapacity_ ? initialCapacity_ : 1];
    capacity_ = initialCapacity_;
    ResetPositions();
}

BinaryCircularBuffer::~BinaryCircularBuffer() { delete[] storage_; }

void BinaryCircularBuffer::ResetPositions() {
    read_ = write_ = wrapMark_ = storage_;
    empty_ = true;
}

std::pair<bool, const unsigned char*> BinaryCircularBuffer::Push(const void* data, std::uint64_t length) {
    unsigned char* const end = storage_ + capacity_;
    unsigned char* at = nullptr;
    if (Contiguous()) {
        if (length <= static_cast<std::uint64_t>(end - write_)) {
            at = write_;
            write_ += length;
            wrapMark_ = write_;
        } else if (length <= static_cast<std::uint64_t>(read_ - storage_) && !empty_) {
            // Wrap: the upper part keeps its data up to the wrap mark.
            at = storage_;
            write_ = storage_ + length;
        } else {
            return std::make_pair(false, static_cast<const unsigned char*>(nullptr));
        }
    } else {
        if (length <= static_cast<std::uint64_t>(read_ - write_)) {
            at = write_;
            write_ += length;
        } else {
            return std::make_pair(false, static_cast<const unsigned char*>(nullptr));
        }
    }
    if (length) std::memcpy(at, data, length);
    empty_ = false;
    return std::make_pair(true, static_cast<const unsigned char*>(at));
}

void BinaryCircularBuffer::Pop(std::uint64_t length) {
    if (length == 0 || empty_) return;
    if (Contiguous()) {
        read_ += std::min<std::uint64_t>(length, write_ - read_);
    } else if (length < static_cast<std::uint64_t>(wrapMark_ - read_)) {
        read_ += length;
    } else {
        const std::uint64_t rest = length - (wrapMark_ - read_);
        read_ = storage_ + std::min<std::uint64_t>(rest, write_ - storage_);
        wrapMark_ = write_;
    }
    if (read_ == write_) ResetPositions();
}

std::uint64_t BinaryCircularBuffer::Size() const {
    if (empty_) return 0;
    if (read_ < write_) return write_ - read_;
    return (wrapMark_ - read_) + (write_ - storage_);
}

void BinaryCircularBuffer::Resize(std::uint64_t capacity) {
    const std::uint64_t newCapacity = RoundUp8(std::min(capacity, maxCapacity_));
    if (newCapacity == capacity_) return;
    unsigned char* block = new unsigned char[newCapacity ? newCapacity : 1];
    std::uint64_t copied = 0;
    auto copy = [&](const unsigned char* from, std::uint64_t n) {
        n = std::min(n, newCapacity - copied);
        if (n) std::memcpy(block + copied, from, n);
        copied += n;
    };
    if (!empty_) {
        if (read_ < write_) {
            copy(read_, write_ - read_);
        } else {
            copy(read_, wrapMark_ - read_);
            copy(storage_, write_ - storage_);
        }
    }
    delete[] storage_;
    storage_ = block;
    capacity_ = newCapacity;
    read_ = storage_;
    write_ = wrapMark_ = storage_ + copied;
}

void BinaryCircularBuffer::ShrinkAndClear() {
    if (capacity_ != initialCapacity_) {
        unsigned char* block = new unsigned char[initialCapacity_ ? initialCapacity_ : 1];
        delete[] storage_;
        storage_ = block;
        capacity_ = initialCapacity_;
    }
    ResetPositions();
}

void BinaryCircularBuffer::Clear() { ResetPositions(); }

}  // namespace utils
