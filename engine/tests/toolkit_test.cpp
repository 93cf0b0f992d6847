#include <gtest/gtest.h>

#include "corvane_engine/toolkit.hpp"

namespace corvane_engine {
namespace {

TEST(SpeechToolkit, LoadedLibraryIsThePinnedVersion) { EXPECT_EQ(toolkit_version(), kToolkitVersion); }

}  // namespace
}  // namespace corvane_engine
