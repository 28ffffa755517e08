// Stream buffer of a logging statement: collects single characters in a
// small put area and passes strings straight into the record. One buffer
// belongs to one statement on one thread.
#pragma once

#include <cassert>
#include <climits>
#include <streambuf>
#include <string>

namespace orvlog {
namespace details {

template <class CharT, class StorageT, class TraitsT = std::char_traits<CharT>>
class basic_ostringstreambuf : public std::basic_streambuf<CharT, TraitsT> {
    typedef std::basic_streambuf<CharT, TraitsT> base_type;

public:
    typedef typename base_type::int_type int_type;
    typedef TraitsT traits_type;

    explicit basic_ostringstreambuf(StorageT* storage = 0) : storage_(storage) {
        this->setp(area_, area_ + kAreaSize);
    }
    basic_ostringstreambuf(const basic_ostringstreambuf&) = delete;
    basic_ostringstreambuf& operator=(const basic_ostringstreambuf&) = delete;

    StorageT* storage() const { return storage_; }
    void attach(StorageT* storage) {
        WritePending();
        storage_ = storage;
    }

protected:
    int_type overflow(int_type c) override {
        assert(storage_ != 0);
        WritePending();
        if (traits_type::eq_int_type(c, traits_type::eof())) return 0;
        const CharT ch = traits_type::to_char_type(c);
        storage_->WriteData(&ch, 1);
        return c;
    }

    std::streamsize xsputn(const CharT* s, std::streamsize n) override {
        assert(storage_ != 0);
        WritePending();
        for (std::streamsize left = n; left > 0;) {
            const int chunk = left > INT_MAX ? INT_MAX : static_cast<int>(left);
            storage_->WriteData(s, chunk);
            s += chunk;
            left -= chunk;
        }
        return n;
    }

    int sync() override {
        assert(storage_ != 0);
        WritePending();
        return 0;
    }

private:
    enum { kAreaSize = 16 };

    void WritePending() {
        const CharT* begin = this->pbase();
        const int n = static_cast<int>(this->pptr() - begin);
        if (n > 0 && storage_ != 0) storage_->WriteData(begin, n);
        this->setp(area_, area_ + kAreaSize);
    }

    StorageT* storage_;
    CharT area_[kAreaSize];
};

}  // namespace details
}  // namespace orvlog
