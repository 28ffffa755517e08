#include "utils/random.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <ctime>
#include <stdexcept>

namespace utils {

const char kPrintableSet[] =
    " !\"#$%&'()*+,-./0123456789:;<=>?@ABCDEFGHIJKLMNOPQRSTUVWXYZ[\\]^_`abcdefghijklmnopqrstuvwxyz{|}~";
const char* const kPrintableSetEnd = kPrintableSet + sizeof(kPrintableSet) - 1;
const char kAlphNumSet[] = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz";
const char* const kAlphNumSetEnd = kAlphNumSet + sizeof(kAlphNumSet) - 1;

namespace {
int64_t last_srand_time = 0;
}

void Srand(int seed) {
    if (seed >= 0) {
        std::srand(static_cast<unsigned>(seed));
        return;
    }
    int64_t now = static_cast<int64_t>(std::time(nullptr));
    if (now == last_srand_time) return;
    last_srand_time = now;
    std::srand(static_cast<unsigned>(now));
}

int Rand() { return std::rand(); }

int Rand(int min, int max) {
    if (min >= max) return max;
    return min + std::rand() % (max - min);
}

std::string RandPrintableString(size_t length, bool alphanumeric) {
    const char* set = alphanumeric ? kAlphNumSet : kPrintableSet;
    const size_t size = alphanumeric ? kAlphNumSetEnd - kAlphNumSet : kPrintableSetEnd - kPrintableSet;
    std::string text(length, ' ');
    for (size_t i = 0; i < length; ++i) text[i] = set[static_cast<size_t>(std::rand()) % size];
    return text;
}

std::string StrongRandPrintableString(size_t length, bool alphanumeric) {
    const char* set = alphanumeric ? kAlphNumSet : kPrintableSet;
    const size_t size = alphanumeric ? kAlphNumSetEnd - kAlphNumSet : kPrintableSetEnd - kPrintableSet;
    int fd = ::open("/dev/urandom", O_RDONLY | O_CLOEXEC);
    if (fd < 0) throw std::runtime_error("failed to open file /dev/urandom");
    std::string text(length, ' ');
    for (size_t i = 0; i < length; ++i) {
        unsigned char b = 0;
        ssize_t n;
        do {
            n = ::read(fd, &b, 1);
        } while (n < 0 && errno == EINTR);
        if (n != 1) {
            ::close(fd);
            throw std::runtime_error("failed to read data from /dev/urandom");
        }
        text[i] = set[b % size];
    }
    ::close(fd);
    return text;
}

}  // namespace utils
