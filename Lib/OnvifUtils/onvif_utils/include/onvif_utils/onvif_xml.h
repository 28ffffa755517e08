// Value conversions of ONVIF texts (numbers, date-times, durations), the
// prefix-blind element search over a parsed answer, and the bounded reading
// of answers that every parser shares. All functions are stateless and
// reentrant; the one-answer cache of ReadAnswer is per thread.
#pragma once

#include <ctime>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include <boost/property_tree/ptree.hpp>

namespace onvif_utils {
namespace impl {

// The leading number of the text (classic stream rules); 0 when there is none.
template <class T>
T ConvertFromString(const std::string& text) {
    std::istringstream in(text);
    in.imbue(std::locale::classic());
    T value = T();
    in >> value;
    return value;
}

template <class T>
std::string ConvertToString(const T& value) {
    std::ostringstream out;
    out.imbue(std::locale::classic());
    out << value;
    return out.str();
}

std::string ConvertToString(double value, bool fixed, unsigned int precision);

// An xs:dateTime ("2021-03-04T05:06:07Z", "...07.25+03:00", "...07") as UTC
// seconds; a time without zone is taken as UTC. 0 with an error record when
// the text is no date-time.
time_t ParseTime(const std::string& text);
// An xs:duration in seconds (a year is 365 days, a month 30); 0 with an
// error record when the text is none.
long ParseDuration(const std::string& text);
// "PT1H1M1.001S"; empty for 0.
std::string MakeDurationMs(unsigned int milliseconds);
std::string MakeDuration(unsigned int seconds);

// At most 2 KiB of an answer for a log line, control characters written as
// \xNN, and a note of how much was left out.
std::string LogExcerpt(const std::string& text);

namespace parser {

typedef boost::property_tree::basic_ptree<std::string, std::string> Tree;

// Largest answer a parser reads, and the deepest nesting of elements.
const size_t kMaxAnswerBytes = 4 * 1024 * 1024;
// Search results come in larger answers: a device may hand a whole month of
// events in one.
const size_t kMaxSearchAnswerBytes = 16 * 1024 * 1024;
const int kMaxAnswerDepth = 64;

std::string cutPrefix(const std::string& name);
// The first descendant whose local name is name, breadth first; null when none.
Tree* recursive_find_string(Tree& tree, const std::string& name);
// Every such descendant, not descending into a match.
std::vector<Tree*> recursive_find_all_string(Tree& tree, const std::string& name);

// Reads an answer into tree. Refuses (std::runtime_error naming the cause)
// an answer larger than maxBytes, nested deeper than kMaxAnswerDepth or
// holding a DOCTYPE, and malformed XML. An answer that the transport has
// already parsed on this thread for its fault check is not parsed again.
void ReadAnswer(const std::string& text, Tree& tree, size_t maxBytes = kMaxAnswerBytes);
// Keeps the parsed tree of text for the next ReadAnswer of the same text on
// this thread (one answer at a time).
void RememberParsedAnswer(const std::string& text, Tree&& tree);

// The two error records of a parser that failed: "<NAME> Failed to parse
// SOAP response!=`WHAT'" and, when tag is not empty, "<TAG> " with an
// excerpt of the answer.
void LogParseFailure(const std::string& name, const std::string& tag, const std::string& what,
                     const std::string& answer);

// The frame of every parser: reads the answer and runs fn on the tree; a
// runtime error (malformed or refused answer, missing attribute, text that
// does not convert) logs the parser's records and gives fallback.
template <class R, class F>
R GuardedUpTo(const std::string& name, const std::string& tag, const std::string& answer, size_t maxBytes,
              R fallback, F fn) {
    try {
        Tree tree;
        ReadAnswer(answer, tree, maxBytes);
        return fn(tree);
    } catch (const std::runtime_error& e) {
        LogParseFailure(name, tag, e.what(), answer);
        return fallback;
    }
}

template <class R, class F>
R Guarded(const std::string& name, const std::string& tag, const std::string& answer, R fallback, F fn) {
    return GuardedUpTo(name, tag, answer, kMaxAnswerBytes, fallback, fn);
}

// The text of the first element of that local name below node; empty when none.
std::string FindText(Tree& node, const std::string& name);

}  // namespace parser
}  // namespace impl
}  // namespace onvif_utils
