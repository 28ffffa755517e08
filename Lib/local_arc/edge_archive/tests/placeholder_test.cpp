#include <gtest/gtest.h>
TEST(EdgeArchivePlaceholder, Builds) {}
