#include "options/parser.h"

#include <gtest/gtest.h>

namespace grouppost::options {
namespace {

TEST(Parser, Placeholder) { SUCCEED(); }

}  // namespace
}  // namespace grouppost::options
