#include "qarn_core/vocabulary/double_metaphone.hpp"

#include <gtest/gtest.h>

#include <string>

namespace qarn_core {
namespace {

struct Case {
  const char* word;
  const char* code;
};

// Primary codes of the published algorithm, one per rule family.
TEST(DoubleMetaphone, PrimaryCodesFollowThePublishedRules) {
  const Case cases[] = {
      {"Smith", "SM0"},         // initial S before M, TH as theta
      {"Schmidt", "XMT"},       // SCH at the start before a consonant, DT as one T
      {"Jose", "HS"},           // Spanish J
      {"Xavier", "SF"},         // initial X, French final R dropped
      {"Caesar", "SSR"},        // CAESAR
      {"Michael", "MKL"},       // CHAE
      {"Knight", "NT"},         // silent KN, GH after I
      {"Wright", "RT"},         // silent W of WR
      {"Laugh", "LF"},          // GH as F
      {"Edge", "AJ"},           // initial vowel, DGE
      {"Thumb", "0M"},          // silent B after M
      {"bach", "PK"},           // CH at the end
      {"Accident", "AKSTNT"},   // ACCI
      {"Thomas", "TMS"},        // TH as T
      {"Philips", "FLPS"},      // PH
      {"Resnais", "RSN"},       // French final S
      {"Avigilon", "AFJLN"},    // GI soft, code longer than four letters
      {"Chorus", "KRS"},        // Greek CH
      {"Church", "XRX"},        // English CH
      {"Gnome", "NM"},          // silent G of GN
      {"Hanwha", "HN"},         // H between consonants is silent
      {"Ghislane", "JLN"},      // GH at the start before I
      {"Tagliaro", "TKLR"},     // GLI
      {"Bellocchio", "PLX"},    // CCH
      {"Nation", "NXN"},        // TION
  };
  for (const auto& c : cases) EXPECT_EQ(double_metaphone(c.word), c.code) << c.word;
}

TEST(DoubleMetaphone, IgnoresCaseDigitsAndHasNoLengthCap) {
  EXPECT_EQ(double_metaphone("smith"), double_metaphone("SMITH"));
  EXPECT_EQ(double_metaphone("smith42"), "SM0");
  EXPECT_EQ(double_metaphone("dataconduit"), "TTKNTT");
  EXPECT_EQ(double_metaphone(""), "");
  EXPECT_EQ(double_metaphone("1234"), "");
}

}  // namespace
}  // namespace qarn_core
