#include "utils/secret_text.h"

#include <cstring>

namespace utils {

namespace {

const char* const kMasked = "***";

int HexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

std::string PercentDecoded(const std::string& text) {
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '%' && i + 2 < text.size() && HexDigit(text[i + 1]) >= 0 && HexDigit(text[i + 2]) >= 0) {
            out += static_cast<char>(HexDigit(text[i + 1]) * 16 + HexDigit(text[i + 2]));
            i += 2;
        } else {
            out += text[i] == '+' ? ' ' : text[i];
        }
    }
    return out;
}

bool IsSeparator(char c) { return c == '?' || c == '&' || c == ';'; }

// Where a query value ends in free text: the next argument, the fragment,
// a blank or a quote.
bool EndsValue(char c) {
    return c == '&' || c == ';' || c == '#' || c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '"' ||
           c == '\'' || c == '<' || c == '>';
}

}  // namespace

bool IsCredentialName(const std::string& name) {
    std::string lower, flat;
    for (char c : name) {
        lower += (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
        if (c != '_' && c != '-') flat += lower.back();
    }
    static const char* const kParts[] = {"password", "passwd", "pwd", "pass", "token", "sessionid",
                                         "secret", "apikey", "privatekey", "accesskey", "credential"};
    for (const char* p : kParts)
        if (flat.find(p) != std::string::npos) return true;
    auto endsWith = [&lower](const char* tail) {
        const size_t t = std::strlen(tail);
        return lower.size() >= t && lower.compare(lower.size() - t, t, tail) == 0;
    };
    return flat == "key" || flat == "sid" || endsWith("_key") || endsWith("-key");
}

std::string MaskQuerySecrets(const std::string& text) {
    bool any = false;
    for (char c : text)
        if (IsSeparator(c)) any = true;
    if (!any) return text;
    std::string out;
    out.reserve(text.size());
    size_t i = 0;
    while (i < text.size()) {
        const char c = text[i];
        out += c;
        ++i;
        if (!IsSeparator(c)) continue;
        size_t eq = i;
        while (eq < text.size() && text[eq] != '=' && !IsSeparator(text[eq]) && !EndsValue(text[eq])) ++eq;
        if (eq == i || eq >= text.size() || text[eq] != '=') continue;
        size_t end = eq + 1;
        while (end < text.size() && !EndsValue(text[end])) ++end;
        if (end == eq + 1 || !IsCredentialName(PercentDecoded(text.substr(i, eq - i)))) continue;
        out.append(text, i, eq + 1 - i).append(kMasked);
        i = end;
    }
    return out;
}

std::string EscapeControlChars(const std::string& text) {
    size_t size = text.size();
    while (size > 0 && (text[size - 1] == '\n' || text[size - 1] == '\r')) --size;
    std::string out;
    out.reserve(size);
    static const char kHex[] = "0123456789abcdef";
    for (size_t i = 0; i < size; ++i) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        if ((c >= 0x20 && c != 0x7f) || c == '\t') {
            out += static_cast<char>(c);
        } else if (c == '\n') {
            out += "\\n";
        } else if (c == '\r') {
            out += "\\r";
        } else {
            out += "\\x";
            out += kHex[c >> 4];
            out += kHex[c & 15];
        }
    }
    return out;
}

}  // namespace utils
