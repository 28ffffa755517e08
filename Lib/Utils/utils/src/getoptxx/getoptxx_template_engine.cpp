#include "utils/getoptxx/details/getoptxx_template_engine.h"

#include <cassert>

namespace utils {
namespace getoptxx {
namespace details {

TemplateSyntaxError::~TemplateSyntaxError() = default;
AbstractTemaplateEngine::~AbstractTemaplateEngine() = default;

void AbstractTemaplateEngine::Substitute(const std::string& text, std::ostream* os) {
    assert(os && "os");
    size_t pos = 0;
    while (pos < text.size()) {
        const size_t esc = text.find(escape_, pos);
        if (esc == std::string::npos) {
            *os << text.substr(pos);
            return;
        }
        *os << text.substr(pos, esc - pos);
        if (esc + 1 >= text.size()) throw TemplateSyntaxError();
        const char next = text[esc + 1];
        if (next == escape_) {
            *os << escape_;
            pos = esc + 2;
        } else if (next == open_) {
            const size_t close = text.find(close_, esc + 2);
            if (close == std::string::npos) throw TemplateSyntaxError();
            SubstituteItem(text.substr(esc + 2, close - esc - 2), os);
            pos = close + 1;
        } else {
            throw TemplateSyntaxError();
        }
    }
}

}  // namespace details
}  // namespace getoptxx
}  // namespace utils
