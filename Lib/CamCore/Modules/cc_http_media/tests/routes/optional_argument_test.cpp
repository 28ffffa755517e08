// Optional query arguments: a missing one, and one that does not convert,
// both give the fallback; one that converts gives its value.
#include <gtest/gtest.h>

#include <string>

#include "../../routes/optional_argument.h"

namespace cc_http_backend {
namespace {

TEST(OptionalArgument, GivenEachKindOfArgument_ThenItsValueOrTheFallback) {
    struct {
        const char* target;
        long long number;     // of "n", fallback -1
        std::string text;     // of "s", fallback "none"
        bool flag;            // of "b", fallback false
    } cases[] = {
        {"/x", -1, "none", false},
        {"/x?n=12&s=video&b=1", 12, "video", true},
        {"/x?n=12abc&s=&b=maybe", -1, "none", false},
        {"/x?N=5&S=audio", -1, "none", false},  // names are matched as written
        {"/x?n=&n=7", -1, "none", false},       // the first value counts
        {"/x?other=1&n=-3", -3, "none", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.target);
        const RequestQuery query{boost::beast::string_view(c.target)};
        EXPECT_EQ(OptionalArgument(query, "n", -1LL), c.number);
        EXPECT_EQ(OptionalArgument(query, "s", std::string("none")), c.text);
        EXPECT_EQ(OptionalArgument(query, "b", false), c.flag);
    }
}

}  // namespace
}  // namespace cc_http_backend
