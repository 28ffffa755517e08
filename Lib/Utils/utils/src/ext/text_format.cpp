#include <arpa/inet.h>

#include <cctype>
#include <cstdint>
#include <iomanip>
#include <ostream>
#include <sstream>
#include <stdexcept>
#include <utility>
#include <vector>

#include "utils/format.h"
#include "utils/hex_dump.h"
#include "utils/template_engine.h"

namespace utils {

namespace {

enum class TfShellState { kPlain, kSingle, kDouble };

// The quoting state at the end of a shell text.
TfShellState TfShellStateAfter(const std::string& text) {
    TfShellState st = TfShellState::kPlain;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        switch (st) {
            case TfShellState::kPlain:
                if (c == '\\') ++i;
                else if (c == '\'') st = TfShellState::kSingle;
                else if (c == '"') st = TfShellState::kDouble;
                break;
            case TfShellState::kSingle:
                if (c == '\'') st = TfShellState::kPlain;
                break;
            case TfShellState::kDouble:
                if (c == '\\') ++i;
                else if (c == '"') st = TfShellState::kPlain;
                break;
        }
    }
    return st;
}

std::string TfShellEscape(const std::string& before, const std::string& value) {
    std::string out;
    switch (TfShellStateAfter(before)) {
        case TfShellState::kPlain:
            return ShellQuote(value);
        case TfShellState::kSingle:
            for (char c : value) {
                if (c == '\'')
                    out += "'\\''";
                else
                    out += c;
            }
            return out;
        case TfShellState::kDouble:
            for (char c : value) {
                if (c == '\\' || c == '"' || c == '$' || c == '`') out += '\\';
                out += c;
            }
            return out;
    }
    return out;
}

bool TfUnreserved(unsigned char c) { return std::isalnum(c) || c == '-' || c == '.' || c == '_' || c == '~'; }

std::string TfPercentEncode(const std::string& value, bool keepSlash) {
    static const char hex[] = "0123456789ABCDEF";
    std::string out;
    for (unsigned char c : value) {
        if (TfUnreserved(c) || (keepSlash && c == '/')) {
            out += static_cast<char>(c);
        } else {
            out += '%';
            out += hex[c >> 4];
            out += hex[c & 15];
        }
    }
    return out;
}

bool TfIsIpv6(const std::string& v) {
    unsigned char buf[16];
    return inet_pton(AF_INET6, v.c_str(), buf) == 1;
}

// Escapes a value for the URL component that the text before it leaves open.
std::string TfUrlEscape(const std::string& before, const std::string& value) {
    const std::string::size_type scheme = before.find("://");
    const std::string::size_type rest = scheme == std::string::npos ? 0 : scheme + 3;
    const std::string::size_type mark = before.find_first_of("/?#", rest);
    if (scheme != std::string::npos && mark == std::string::npos) {
        // Authority: userinfo, host or port.
        if (TfIsIpv6(value)) return "[" + value + "]";
        return TfPercentEncode(value, false);
    }
    if (mark != std::string::npos && before[mark] == '/' && before.find_first_of("?#", mark) == std::string::npos)
        return TfPercentEncode(value, true);  // path: segments may be added, a query may not
    return TfPercentEncode(value, false);
}

}  // namespace

std::string ShellQuote(const std::string& text) {
    std::string out = "'";
    for (char c : text) {
        if (c == '\'')
            out += "'\\''";
        else
            out += c;
    }
    out += '\'';
    return out;
}

namespace format_detail {

namespace {

bool TfPlaceholderNumber(const std::string& s, std::uint64_t* n) {
    std::size_t i = 0;
    if (i < s.size() && s[i] == '+') ++i;
    if (i == s.size()) return false;
    std::uint64_t v = 0;
    for (; i < s.size(); ++i) {
        if (s[i] < '0' || s[i] > '9') return false;
        const std::uint64_t d = static_cast<std::uint64_t>(s[i] - '0');
        if (v > (UINT64_MAX - d) / 10) return false;
        v = v * 10 + d;
    }
    *n = v;
    return true;
}

template <typename Emit>
std::string TfFormat(const std::string& format, std::size_t count, Emit emit) {
    std::string out;
    std::size_t i = 0;
    for (;;) {
        const std::size_t p1 = format.find('%', i);
        if (p1 == std::string::npos) {
            out.append(format, i, std::string::npos);
            break;
        }
        const std::size_t p2 = format.find('%', p1 + 1);
        if (p2 == std::string::npos) {
            out.append(format, i, std::string::npos);
            break;
        }
        out.append(format, i, p1 - i);
        if (p2 == p1 + 1) {
            out += '%';
            i = p2 + 1;
            continue;
        }
        std::uint64_t n = 0;
        if (TfPlaceholderNumber(format.substr(p1 + 1, p2 - p1 - 1), &n)) {
            if (n >= 1 && n <= count) emit(static_cast<std::size_t>(n - 1), &out);
            i = p2 + 1;
        } else {
            out += '%';
            i = p1 + 1;
        }
    }
    return out;
}

}  // namespace

std::string FormatImpl(const std::string& format, const char* const* args, std::size_t count) {
    return TfFormat(format, count, [args](std::size_t k, std::string* out) { *out += args[k]; });
}

}  // namespace format_detail

std::string Format(const std::string& format, const std::vector<std::string>& args) {
    return format_detail::TfFormat(format, args.size(),
                                   [&args](std::size_t k, std::string* out) { *out += args[k]; });
}

std::string FormatShellCommand(const std::string& format, const std::vector<std::string>& args) {
    return format_detail::TfFormat(format, args.size(), [&args](std::size_t k, std::string* out) {
        *out += TfShellEscape(*out, args[k]);
    });
}

void HexDump::Dump(std::ostream* os) const {
    if (!data_ || size_ == 0 || width_ == 0) return;
    const unsigned char* p = static_cast<const unsigned char*>(data_);
    static const char hex[] = "0123456789ABCDEF";
    for (std::size_t line = 0; line < size_; line += width_) {
        const std::size_t n = std::min(width_, size_ - line);
        std::string text;
        for (std::size_t i = 0; i < n; ++i) {
            text += hex[p[line + i] >> 4];
            text += hex[p[line + i] & 15];
            text += ' ';
        }
        text += ' ';
        text.append(3 * (width_ - n), ' ');
        for (std::size_t i = 0; i < n; ++i) text += std::isprint(p[line + i]) ? static_cast<char>(p[line + i]) : '.';
        text += '\n';
        *os << text;
    }
    os->flush();
}

std::string HexDump::ToString(const void* data, std::size_t size, std::size_t width) {
    std::ostringstream os;
    HexDump(data, size, width).Dump(&os);
    return os.str();
}

namespace template_engine {

namespace {

class TemplateEngine {
public:
    enum class Part { kPrefix, kName, kSuffix };

    struct Context {
        Part part = Part::kPrefix;
        std::string prefix, suffix, name, def;
    };

    // The text produced is gathered in a string (Written()), which the
    // callers hand on in one piece: a stream insertion per character made a
    // substitution many times dearer than the text it produced.
    TemplateEngine(const ValueCallback& cb, std::set<std::string>* names, const PatternSymbols& sym)
        : cb_(cb), names_(names), sym_(sym) {
        if (sym.openSym == 0 || sym.closeSym == 0) throw std::runtime_error("TemplateEngine pattern null sym");
        percentStyle_ = sym.openSym == sym.closeSym && sym.openSym == sym.escapeSym;
        if (sym.openSym == sym.closeSym) sym_.sepSym = 0;
        simple_ = sym_.sepSym == 0;
        escapeEnabled_ = sym.escapeSym != 0 && !percentStyle_;
    }

    void SetCallback(const ValueCallback& cb) { cb_ = cb; }
    const std::string& Written() const { return written_; }
    std::string TakeWritten() { return std::move(written_); }

    bool Run(const std::string& text) {
        for (char c : text) {
            if (escapeEnabled_ && c == sym_.escapeSym && !escaped_) {
                escaped_ = true;
                continue;
            }
            Handle(c);
            escaped_ = false;
        }
        return static_cast<bool>(cb_) && stack_.empty();
    }

private:
    void Emit(const std::string& s) { written_ += s; }
    void Emit(char c) { written_ += c; }

    bool Is(char c, char sym) const { return !escaped_ && sym != 0 && c == sym; }

    void Open(Part part) {
        Context ctx;
        ctx.part = part;
        stack_.push_back(ctx);
    }

    void Handle(char c) {
        if (stack_.empty()) {
            if (Is(c, sym_.openSym))
                Open(simple_ ? Part::kName : Part::kPrefix);
            else
                Emit(c);
            return;
        }
        Context& ctx = stack_.back();
        if (simple_) {
            if (Is(c, sym_.closeSym))
                Close();
            else
                ctx.name += c;
            return;
        }
        switch (ctx.part) {
            case Part::kPrefix:
                if (Is(c, sym_.openSym))
                    Open(Part::kPrefix);
                else if (Is(c, sym_.sepSym))
                    ctx.part = Part::kName;
                else
                    ctx.prefix += c;
                break;
            case Part::kName:
                if (Is(c, sym_.sepSym))
                    ctx.part = Part::kSuffix;
                else if (Is(c, sym_.openSym))
                    Open(Part::kPrefix);
                else
                    ctx.name += c;
                break;
            case Part::kSuffix:
                if (Is(c, sym_.openSym))
                    Open(Part::kPrefix);
                else if (Is(c, sym_.closeSym))
                    Close();
                else
                    ctx.suffix += c;
                break;
        }
    }

    void Close() {
        Context ctx = std::move(stack_.back());
        stack_.pop_back();
        if (sym_.defaultSym != 0) {
            const std::string::size_type d = ctx.name.find(sym_.defaultSym);
            if (d != std::string::npos) {
                ctx.def = ctx.name.substr(d + 1);
                ctx.name.erase(d);
            }
        }
        std::string produced;
        if (percentStyle_ && ctx.name.empty()) {
            produced = std::string(1, sym_.openSym);
        } else if (cb_) {
            std::string value;
            if (cb_(ctx.prefix, ctx.name, ctx.suffix, ctx.def, &value)) produced = value;
        }
        if (!stack_.empty()) {
            Context& parent = stack_.back();
            switch (parent.part) {
                case Part::kPrefix: parent.prefix += produced; break;
                case Part::kName: parent.name += produced; break;
                case Part::kSuffix: parent.suffix += produced; break;
            }
        } else {
            Emit(produced);
        }
        if (names_) names_->insert(ctx.name);
    }

    ValueCallback cb_;
    std::set<std::string>* names_;
    PatternSymbols sym_;
    bool escaped_ = false;
    bool simple_ = false;
    bool escapeEnabled_ = false;
    bool percentStyle_ = false;
    std::string written_;
    std::vector<Context> stack_;
};

bool TfDictionaryValue(const StringPairList& dict, ValueEscaping escaping, const TemplateEngine* engine,
                       const std::string& prefix, const std::string& name, const std::string& suffix,
                       const std::string& def, std::string* out) {
    std::string value;
    if (!dict.Value(name, &value, false, nullptr) || value.empty()) value = def;
    if (value.empty()) return false;
    switch (escaping) {
        case ValueEscaping::kNone: break;
        case ValueEscaping::kUrl: value = TfUrlEscape(engine->Written() + prefix, value); break;
        case ValueEscaping::kShell: value = TfShellEscape(engine->Written() + prefix, value); break;
    }
    out->append(prefix);
    out->append(value);
    out->append(suffix);
    return true;
}

// Whether the text was whole; `out` takes what was produced either way.
bool TfSubstituteDict(const std::string& text, const StringPairList& dict, std::string* out,
                      std::set<std::string>* names, const PatternSymbols& symbols, ValueEscaping escaping) {
    TemplateEngine engine(ValueCallback(), names, symbols);
    const TemplateEngine* e = &engine;
    engine.SetCallback([&dict, escaping, e](const std::string& p, const std::string& n, const std::string& s,
                                            const std::string& d, std::string* o) {
        return TfDictionaryValue(dict, escaping, e, p, n, s, d, o);
    });
    const bool whole = engine.Run(text);
    *out = engine.TakeWritten();
    return whole;
}

}  // namespace

bool Substitute(const std::string& text, const ValueCallback& callback, std::ostream* out,
                const PatternSymbols& symbols) {
    TemplateEngine engine(callback, nullptr, symbols);
    const bool whole = engine.Run(text);
    *out << engine.Written();
    return whole;
}

bool Substitute(const std::string& text, const ValueCallback& callback, std::string* out,
                const PatternSymbols& symbols) {
    TemplateEngine engine(callback, nullptr, symbols);
    if (!engine.Run(text)) return false;
    *out = engine.TakeWritten();
    return true;
}

bool Substitute(const std::string& text, const StringPairList& dictionary, std::ostream* out,
                std::set<std::string>* names, const PatternSymbols& symbols, ValueEscaping escaping) {
    std::string produced;
    const bool whole = TfSubstituteDict(text, dictionary, &produced, names, symbols, escaping);
    *out << produced;
    return whole;
}

bool Substitute(const std::string& text, const StringPairList& dictionary, std::string* out,
                std::set<std::string>* names, const PatternSymbols& symbols, ValueEscaping escaping) {
    std::string produced;
    if (!TfSubstituteDict(text, dictionary, &produced, names, symbols, escaping)) return false;
    *out = std::move(produced);
    return true;
}

}  // namespace template_engine
}  // namespace utils
