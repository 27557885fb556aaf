#include <gtest/gtest.h>
TEST(Placeholder, Records) {}
