// A small template language: text with "${NAME}" placeholders and "$$" for a
// dollar sign, expanded by a derived engine's SubstituteItem.
#pragma once

#include <ostream>
#include <stdexcept>
#include <string>

namespace utils {
namespace getoptxx {
namespace details {

class TemplateSyntaxError : public std::runtime_error {
public:
    TemplateSyntaxError() : std::runtime_error("template syntax error") {}
    ~TemplateSyntaxError() override;
};

class AbstractTemaplateEngine {
public:
    AbstractTemaplateEngine(char escape = '$', char open = '{', char close = '}')
        : escape_(escape), open_(open), close_(close) {}
    virtual ~AbstractTemaplateEngine();
    // Writes the expansion; what was written before a syntax error stays.
    void Substitute(const std::string& text, std::ostream* os);

protected:
    virtual void SubstituteItem(const std::string& name, std::ostream* os) = 0;

private:
    char escape_, open_, close_;
};

}  // namespace details
}  // namespace getoptxx
}  // namespace utils
