#include "qarn_identity/owner.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <vector>

#include "qarn_identity/channel.hpp"

namespace qarn_identity {
namespace {

TEST(UnknownLabel, PadsToFourDigits) {
  EXPECT_EQ(unknown_label(7), "Unknown-0007");
  EXPECT_EQ(unknown_label(0), "Unknown-0000");
  EXPECT_EQ(unknown_label(10000), "Unknown-10000");
  EXPECT_EQ(unknown_label(4294967295u), "Unknown-4294967295");
}

TEST(OwnerRefRules, GoByVariantAndIdNeverTheLabel) {
  const auto a = OwnerRef::identity("01ID", "Unknown-0001");
  const auto renamed = OwnerRef::identity(std::string("01ID"), "Unknown-0042");
  EXPECT_EQ(a, renamed);
  EXPECT_EQ(std::hash<OwnerRef>{}(a), std::hash<OwnerRef>{}(renamed));
  EXPECT_EQ(a <=> renamed, std::strong_ordering::equal);

  const auto person = OwnerRef::person(PersonId{"01ID"});
  EXPECT_NE(person, a);
  EXPECT_LT(person, a);
  EXPECT_EQ(person.kind_text(), "person");
  EXPECT_EQ(a.kind_text(), "identity");
  EXPECT_EQ(a.as_identity()->label, "Unknown-0001");

  std::vector<OwnerRef> owners{OwnerRef::identity("b", "x"), OwnerRef::person(PersonId{"zz"}),
                               OwnerRef::identity("ab", "y"), OwnerRef::identity("a", "z"),
                               OwnerRef::person(PersonId{"z"})};
  std::ranges::sort(owners);
  std::vector<std::string> ids;
  for (const auto& o : owners) ids.push_back(std::string(o.kind_text()) + ":" + o.id());
  // A prefix sorts before the longer id.
  EXPECT_EQ(ids, (std::vector<std::string>{"person:z", "person:zz", "identity:a", "identity:ab", "identity:b"}));
}

TEST(ChannelAndSourceTexts, ReadOnlyTheExactTexts) {
  EXPECT_EQ(channel_from_text("mixed"), Channel::Mixed);
  EXPECT_EQ(channel_from_text("system"), Channel::System);
  for (std::string_view refused : {"Mic", " mic", "", "mic "})
    EXPECT_EQ(channel_from_text(refused), std::unexpected(UnknownText{std::string(refused)})) << refused;
  EXPECT_EQ(sample_source_from_text("confirmed"), SampleSource::Confirmed);
  EXPECT_EQ(sample_source_from_text("Auto"), std::unexpected(UnknownText{"Auto"}));
  EXPECT_EQ(to_text(Channel::Mic), "mic");
  EXPECT_EQ(to_text(SampleSource::Auto), "auto");
  EXPECT_LT(Channel::Mic, Channel::System);
}

}  // namespace
}  // namespace qarn_identity
