// A byte ring of variable-length blocks that are never split across the end
// of the storage. Grows only by Resize, up to a fixed maximum. No lock: the
// owner serialises every call.
#pragma once

#include <cstddef>
#include <cstdint>
#include <utility>

namespace utils {

class BinaryCircularBuffer {
public:
    // Both capacities are rounded up to a multiple of 8; the initial one is at
    // most the maximum.
    BinaryCircularBuffer(std::uint64_t maxCapacity, std::uint64_t initialCapacity);
    ~BinaryCircularBuffer();
    BinaryCircularBuffer(const BinaryCircularBuffer&) = delete;
    BinaryCircularBuffer& operator=(const BinaryCircularBuffer&) = delete;

    // Copies the block in one contiguous run; (false, null) and no change when
    // there is no contiguous room for it.
    std::pair<bool, const unsigned char*> Push(const void* data, std::uint64_t length);
    // Frees bytes from the oldest end, in the amounts they were pushed.
    void Pop(std::uint64_t length);
    // Reallocates, laying the data out from the start in age order. Capped at
    // the maximum capacity.
    void Resize(std::uint64_t capacity);
    void ShrinkAndClear();
    void Clear();

    std::uint64_t Size() const;
    bool Empty() const { return empty_; }
    std::uint64_t Capacity() const { return capacity_; }
    std::uint64_t MaxCapacity() const { return maxCapacity_; }
    std::uint64_t InitialCapacity() const { return initialCapacity_; }
    const unsigned char* BeginIterator() const { return storage_; }

private:
    static std::uint64_t RoundUp8(std::uint64_t v) { return (v + 7) & ~std::uint64_t(7); }
    void ResetPositions();
    bool Contiguous() const { return empty_ || read_ < write_; }

    std::uint64_t maxCapacity_;
    std::uint64_t initialCapacity_;
    bool empty_;
    unsigned char* storage_;
    std::uint64_t capacity_;
    unsigned char* read_;
    unsigned char* write_;
    unsigned char* wrapMark_;
};

}  // namespace utils
