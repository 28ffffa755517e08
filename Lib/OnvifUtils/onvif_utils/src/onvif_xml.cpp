#include "onvif_utils/onvif_xml.h"

#include <cctype>
#include <cstdio>
#include <deque>
#include <iomanip>
#include <limits>
#include <memory>
#include <stdexcept>

#include <boost/property_tree/detail/rapidxml.hpp>
#include <boost/property_tree/ptree.hpp>

#include <utils/logging.h>
#include <utils/string_utils.h>
#include <utils/time.h>

namespace onvif_utils {
namespace impl {

std::string ConvertToString(double value, bool fixed, unsigned int precision) {
    std::ostringstream out;
    out.imbue(std::locale::classic());
    out.precision(precision);
    if (fixed) out << std::fixed;
    out << value;
    return out.str();
}

namespace {

bool StartsWithDigit(const std::string& s) { return !s.empty() && std::isdigit(static_cast<unsigned char>(s[0])); }

// Splits "05:06:07.25+03:00" into the clock part and the zone offset in
// seconds (east positive). False when the zone is not Z, +hh:mm or -hh:mm.
bool SplitZone(const std::string& time, std::string* clock, long* offset) {
    *offset = 0;
    if (!time.empty() && (time.back() == 'Z' || time.back() == 'z')) {
        *clock = time.substr(0, time.size() - 1);
        return true;
    }
    const size_t sign = time.find_first_of("+-");
    if (sign == std::string::npos) {
        *clock = time;
        return true;
    }
    *clock = time.substr(0, sign);
    std::string zone = time.substr(sign + 1);
    std::string hours = zone, minutes = "0";
    const size_t colon = zone.find(':');
    if (colon != std::string::npos) {
        hours = zone.substr(0, colon);
        minutes = zone.substr(colon + 1);
    } else if (zone.size() == 4) {
        hours = zone.substr(0, 2);
        minutes = zone.substr(2);
    }
    if (hours.empty() || hours.size() > 2 || minutes.empty() || minutes.size() > 2) return false;
    for (char c : hours + minutes)
        if (!std::isdigit(static_cast<unsigned char>(c))) return false;
    const long h = ConvertFromString<int>(hours), m = ConvertFromString<int>(minutes);
    if (h > 14 || m > 59) return false;
    *offset = (h * 3600 + m * 60) * (time[sign] == '-' ? -1 : 1);
    return true;
}

}  // namespace

time_t ParseTime(const std::string& text) {
    std::vector<std::string> parts;
    utils::SplitString(text, "T", true, &parts);
    std::vector<std::string> date, clock;
    std::string clockText;
    long offset = 0;
    if (parts.size() == 2 && SplitZone(parts[1], &clockText, &offset)) {
        utils::SplitString(parts[0], "-", true, &date);
        utils::SplitString(clockText, ":", true, &clock);
    }
    bool ok = date.size() == 3 && clock.size() == 3;
    for (size_t i = 0; ok && i < 3; ++i) ok = StartsWithDigit(date[i]) && StartsWithDigit(clock[i]);
    if (!ok) {
        UTILS_LOG_ERROR("onvif_utils::parseTime()") << "Failed to parse time!=`" << LogExcerpt(text) << "'";
        return 0;
    }
    tm broken{};
    broken.tm_year = ConvertFromString<int>(date[0]) - 1900;
    broken.tm_mon = ConvertFromString<int>(date[1]) - 1;
    broken.tm_mday = ConvertFromString<int>(date[2]);
    broken.tm_hour = ConvertFromString<int>(clock[0]);
    broken.tm_min = ConvertFromString<int>(clock[1]);
    broken.tm_sec = ConvertFromString<int>(clock[2]);
    broken.tm_isdst = 0;
    return utils::TmToTimeT(&broken, true) - offset;
}

long ParseDuration(const std::string& text) {
    if (text.size() < 3) {
        UTILS_LOG_ERROR("onvif_utils::ParseDuration()") << "Empty duration or bad format!=`" << LogExcerpt(text)
                                                        << "'";
        return 0;
    }
    const size_t p = text.find('P');
    const size_t t = text.find('T');
    if (p == std::string::npos) {
        UTILS_LOG_ERROR("onvif_utils::ParseDuration()") << "Bad format!=`" << LogExcerpt(text) << "'";
        return 0;
    }
    const std::string dateSection =
        t == std::string::npos ? text.substr(p + 1) : (t > p ? text.substr(p + 1, t - p - 1) : std::string());
    const std::string timeSection = t == std::string::npos ? text : text.substr(t + 1);
    // Counted in a wide type and refused past the range of the result: a
    // camera's text must not overflow it.
    long long total = 0;
    bool overflow = false;
    auto walk = [&](const std::string& section, bool time) {
        std::string buffer;
        for (char c : section) {
            long long unit = 0;
            if (time) unit = c == 'H' ? 3600 : c == 'M' ? 60 : c == 'S' ? 1 : 0;
            else unit = c == 'Y' ? 31536000 : c == 'M' ? 2592000 : c == 'D' ? 86400 : 0;
            if (!unit) {
                buffer += c;
                continue;
            }
            long long part = 0;
            if (__builtin_mul_overflow(static_cast<long long>(ConvertFromString<int>(buffer)), unit, &part) ||
                __builtin_add_overflow(total, part, &total))
                overflow = true;
            buffer.clear();
        }
    };
    walk(dateSection, false);
    walk(timeSection, true);
    if (overflow || total > std::numeric_limits<long>::max() || total < std::numeric_limits<long>::min()) {
        UTILS_LOG_ERROR("onvif_utils::ParseDuration()") << "Duration out of range!=`" << LogExcerpt(text) << "'";
        return 0;
    }
    return total;
}

std::string MakeDurationMs(unsigned int milliseconds) {
    if (milliseconds == 0) return std::string();
    const unsigned int hours = milliseconds / 3600000;
    const unsigned int minutes = (milliseconds % 3600000) / 60000;
    const unsigned int rest = milliseconds % 60000;
    std::string out = "PT";
    if (hours) out += ConvertToString<unsigned int>(hours) + "H";
    if (minutes) out += ConvertToString<unsigned int>(minutes) + "M";
    if (rest) {
        out += rest % 1000 ? ConvertToString(rest / 1000.0, false, 5)
                           : ConvertToString<long long>(static_cast<long long>(rest / 1000));
        out += "S";
    }
    return out;
}

std::string MakeDuration(unsigned int seconds) { return MakeDurationMs(seconds * 1000u); }

std::string LogExcerpt(const std::string& text) {
    const size_t kLimit = 2048;
    std::string out;
    const size_t n = std::min(text.size(), kLimit);
    out.reserve(n + 64);
    for (size_t i = 0; i < n; ++i) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        if (c < 0x20 || c == 0x7f) {
            char buf[8];
            std::snprintf(buf, sizeof(buf), "\\x%02x", c);
            out += buf;
        } else {
            out += static_cast<char>(c);
        }
    }
    if (text.size() > n) out += "... (" + std::to_string(text.size() - n) + " more bytes)";
    return out;
}

namespace parser {

std::string cutPrefix(const std::string& name) {
    const size_t colon = name.find(':');
    return colon == std::string::npos ? name : name.substr(colon + 1);
}

namespace {

// Compares the local name of key with name without building a string.
bool LocalNameIs(const std::string& key, const std::string& name) {
    const size_t colon = key.find(':');
    const size_t start = colon == std::string::npos ? 0 : colon + 1;
    return key.size() - start == name.size() && key.compare(start, std::string::npos, name) == 0;
}

}  // namespace

Tree* recursive_find_string(Tree& tree, const std::string& name) {
    std::deque<Tree*> queue{&tree};
    while (!queue.empty()) {
        Tree* node = queue.front();
        queue.pop_front();
        for (auto& child : *node) {
            if (LocalNameIs(child.first, name)) return &child.second;
            if (!child.second.empty()) queue.push_back(&child.second);
        }
    }
    return nullptr;
}

std::vector<Tree*> recursive_find_all_string(Tree& tree, const std::string& name) {
    std::vector<Tree*> found;
    std::deque<Tree*> queue{&tree};
    while (!queue.empty()) {
        Tree* node = queue.front();
        queue.pop_front();
        for (auto& child : *node) {
            if (LocalNameIs(child.first, name)) found.push_back(&child.second);
            else if (!child.second.empty()) queue.push_back(&child.second);
        }
    }
    return found;
}

std::string FindText(Tree& node, const std::string& name) {
    Tree* found = recursive_find_string(node, name);
    return found ? found->data() : std::string();
}

namespace {

size_t SkipPast(const std::string& text, size_t from, const char* end) {
    const size_t at = text.find(end, from);
    if (at == std::string::npos) throw std::runtime_error("unterminated markup");
    return at + std::char_traits<char>::length(end);
}

// One pass over the markup before the XML reader sees it: the reader
// recurses per element and would expand nothing safely from a DTD, so both
// are refused here.
void CheckMarkup(const std::string& text, size_t maxBytes) {
    if (text.size() > maxBytes)
        throw std::runtime_error("answer larger than " + std::to_string(maxBytes) + " bytes");
    int depth = 0;
    size_t i = 0;
    const size_t n = text.size();
    while (true) {
        i = text.find('<', i);
        if (i == std::string::npos) return;
        if (i + 1 >= n) throw std::runtime_error("unterminated markup");
        const char next = text[i + 1];
        if (next == '?') {
            i = SkipPast(text, i + 2, "?>");
        } else if (next == '!') {
            if (text.compare(i, 4, "<!--") == 0) i = SkipPast(text, i + 4, "-->");
            else if (text.compare(i, 9, "<![CDATA[") == 0) i = SkipPast(text, i + 9, "]]>");
            else throw std::runtime_error("DOCTYPE or other declaration refused");
        } else if (next == '/') {
            --depth;
            i = SkipPast(text, i + 2, ">");
        } else {
            // A start tag: find its end outside quoted attribute values.
            size_t j = i + 1;
            char quote = 0;
            for (; j < n; ++j) {
                const char c = text[j];
                if (quote) {
                    if (c == quote) quote = 0;
                } else if (c == '"' || c == '\'') {
                    quote = c;
                } else if (c == '>') {
                    break;
                }
            }
            if (j >= n) throw std::runtime_error("unterminated markup");
            if (text[j - 1] != '/' && ++depth > kMaxAnswerDepth)
                throw std::runtime_error("elements nested deeper than " + std::to_string(kMaxAnswerDepth));
            i = j + 1;
        }
    }
}

namespace rapidxml = boost::property_tree::detail::rapidxml;

// The tree the property tree's XML reader makes (attributes under
// "<xmlattr>" first, texts joined into the element's data), without its
// character-by-character stream reading; comments are dropped.
void BuildTree(rapidxml::xml_node<char>* node, Tree& tree) {
    if (node->first_attribute()) {
        Tree& attributes = tree.push_back(std::make_pair("<xmlattr>", Tree()))->second;
        for (rapidxml::xml_attribute<char>* a = node->first_attribute(); a; a = a->next_attribute())
            attributes.push_back(std::make_pair(std::string(a->name(), a->name_size()),
                                                Tree(std::string(a->value(), a->value_size()))));
    }
    for (rapidxml::xml_node<char>* child = node->first_node(); child; child = child->next_sibling()) {
        if (child->type() == rapidxml::node_element)
            BuildTree(child, tree.push_back(std::make_pair(std::string(child->name(), child->name_size()), Tree()))->second);
        else if (child->type() == rapidxml::node_data || child->type() == rapidxml::node_cdata)
            tree.data().append(child->value(), child->value_size());
    }
}

// The answer is known by its size and hash: keeping a copy of up to 4 MiB
// per thread only to compare it would cost more than the hash.
struct ParsedAnswer {
    size_t size = 0;
    size_t hash = 0;
    std::unique_ptr<Tree> tree;
};

thread_local ParsedAnswer lastParsed;

}  // namespace

void ReadAnswer(const std::string& text, Tree& tree, size_t maxBytes) {
    if (lastParsed.tree && lastParsed.size == text.size() && lastParsed.hash == std::hash<std::string>()(text)) {
        // The property tree has no move: swap, never copy.
        tree.swap(*lastParsed.tree);
        lastParsed.tree.reset();
        return;
    }
    CheckMarkup(text, maxBytes);
    std::vector<char> buffer(text.begin(), text.end());
    buffer.push_back('\0');
    rapidxml::xml_document<char> document;
    try {
        document.parse<rapidxml::parse_validate_closing_tags>(buffer.data());
    } catch (const rapidxml::parse_error& e) {
        throw std::runtime_error(std::string("malformed XML: ") + e.what() + " at offset " +
                                 std::to_string(e.where<char>() - buffer.data()));
    }
    Tree parsed;
    BuildTree(&document, parsed);
    tree.swap(parsed);
}

void RememberParsedAnswer(const std::string& text, Tree&& tree) {
    lastParsed.size = text.size();
    lastParsed.hash = std::hash<std::string>()(text);
    lastParsed.tree.reset(new Tree);
    lastParsed.tree->swap(tree);
}

void LogParseFailure(const std::string& name, const std::string& tag, const std::string& what,
                     const std::string& answer) {
    UTILS_LOG_ERROR(name) << "Failed to parse SOAP response!=`" << what << "'";
    if (!tag.empty()) UTILS_LOG_ERROR(tag) << LogExcerpt(answer);
}

}  // namespace parser
}  // namespace impl
}  // namespace onvif_utils
