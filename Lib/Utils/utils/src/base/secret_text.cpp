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

// Where the user information of the URL that starts at from ends: its "@",
// or npos. The authority runs from "//" to the first of ends, and the user
// information to the last "@" in it, as the URL is read when it is opened:
// a password with a raw "@" or ":" is all hidden. *colon is where the
// password begins (npos without one).
size_t UserInfoEnd(const std::string& text, size_t from, const char* ends, size_t* begin, size_t* colon) {
    size_t start = text.find("://", from);
    if (start == std::string::npos) return std::string::npos;
    start += 3;
    *begin = start;
    size_t end = text.find_first_of(ends, start);
    if (end == std::string::npos) end = text.size();
    if (end == start) return std::string::npos;
    size_t at = text.rfind('@', end - 1);
    if (at == std::string::npos || at < start) return std::string::npos;
    *colon = text.find(':', start);
    if (*colon > at) *colon = std::string::npos;
    return at;
}

// A password some masking already hid ("***", "*password*").
bool Hidden(const std::string& password, const std::string& mask) {
    return password == mask || password == "*password*" || password.find_first_not_of('*') == std::string::npos;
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

std::string MaskUrlPassword(const std::string& url, const std::string& mask) {
    size_t begin = 0, colon = 0;
    const size_t at = UserInfoEnd(url, 0, "/?#", &begin, &colon);
    if (at == std::string::npos || colon == std::string::npos || colon + 1 == at) return url;
    return url.substr(0, colon + 1) + mask + url.substr(at);
}

std::string MaskUrlPasswordsInText(const std::string& text, const std::string& mask) {
    if (text.find("://") == std::string::npos) return text;
    std::string out;
    size_t pos = 0;
    while (pos < text.size()) {
        size_t begin = 0, colon = 0;
        // In free text a blank, a quote or a bracket also ends the address.
        const size_t at = UserInfoEnd(text, pos, "/?#\"'<>()[]{} \t\r\n", &begin, &colon);
        if (at == std::string::npos) {
            if (text.find("://", pos) == std::string::npos) break;
            out.append(text, pos, begin - pos);
            pos = begin;
            continue;
        }
        if (colon == std::string::npos || colon + 1 == at || Hidden(text.substr(colon + 1, at - colon - 1), mask)) {
            out.append(text, pos, at + 1 - pos);
        } else {
            out.append(text, pos, colon + 1 - pos).append(mask).append(1, '@');
        }
        pos = at + 1;
    }
    out.append(text, pos, std::string::npos);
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
