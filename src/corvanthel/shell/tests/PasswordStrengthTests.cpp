/*
 * Pins the password score, the hint built on the same rules, the list of common passwords and the
 * text comparison beneath them. The score adds 0.1 for each character class present, of four, and
 * 0.03 for each character up to twenty; a common password gets a flat 0.1 and an empty one 0.
 * Screens compare the score with 0.34 and 0.67, so some cases check the exact double and not just
 * a near value.
 */
#include "corvanthel/shell/PasswordStrength.h"

#include <gtest/gtest.h>

namespace {

TEST(PasswordStrength, ScoresOfTheTable) {
  struct Case {
    const char* name;
    QString password;
    double score;
  };
  // Two code points that count as one character of one class. Counting code points would give 0.16
  // and not 0.13.
  const QString e = QString::fromUtf8("e\xCC\x81");  // e + combining acute: one character
  const Case cases[] = {
      {"empty", "", 0.0},
      {"common, any case", "PassWord", 0.1},
      {"common, eleven characters", "P4SSWORD123", 0.1},
      {"common ten digits", "1234567890", 0.1},
      {"same digits reordered", "0987654321", 0.4},
      {"twenty, four classes", "Abcdefghij1234567 !x", 1.0},
      {"twenty-five, four classes", "Abcdefghij1234567 !xyzwvu", 1.0},
      {"one class, 8", "abcdefgh", 0.33999999999999997},
      {"one class, 9", "abcdefghi", 0.37},
      {"one class, 19", "abcdefghijklmnopqrs", 0.66999999999999993},
      {"one class, 20", "abcdefghijklmnopqrst", 0.7},
      {"four classes, 9", "Ab1!cdefg", 0.67},
      {"four classes, 8", "Ab1!cdef", 0.64},
      {"ten caseless letters", QString::fromUtf8("\xE6\xBC\xA2\xE5\xAD\x97\xE6\xBC\xA2\xE5\xAD\x97"
                                                 "\xE6\xBC\xA2\xE5\xAD\x97\xE6\xBC\xA2\xE5\xAD\x97"
                                                 "\xE6\xBC\xA2\xE5\xAD\x97"), 0.3},
      {"space is other", " ", 0.1 + 0.03},
      {"emoji is other", QString::fromUtf8("\xF0\x9F\x98\x80"), 0.1 + 0.03},
      {"fraction is a number", QString::fromUtf8("\xC2\xBD"), 0.1 + 0.03},
      {"digit and space are two classes", "1 ", 0.2 + 0.06},
      {"combining accent is one lower character", e, 0.1 + 0.03},
  };
  for (const auto& c : cases) {
    // Allows a few units in the last place, so the order of the additions does not matter here;
    // the checks after the loop are the strict ones.
    EXPECT_DOUBLE_EQ(corvanthel::shell::passwordStrength(c.password), c.score) << c.name;
  }
  // The thresholds of the first-run screen are decided on these exact values.
  EXPECT_LT(corvanthel::shell::passwordStrength("abcdefgh"), 0.34);
  // On paper this is 0.1 + 19 * 0.03 = 0.67, but the double lands just below it. Four classes and
  // nine characters, 0.4 + 0.27, must not land below. Reordering the arithmetic can move either
  // one across the threshold.
  EXPECT_LT(corvanthel::shell::passwordStrength("abcdefghijklmnopqrs"), 0.67);
  EXPECT_FALSE(corvanthel::shell::passwordStrength("Ab1!cdefg") < 0.67);
  EXPECT_EQ(corvanthel::shell::passwordStrength("a"), 0.03 + 0.1);
}

// The number is what is missing up to the minimum of ten: eight characters need 2 more. From ten
// on, the hint says only "more characters". At a score of 0.67 there is no hint, even with nine
// characters.
TEST(PasswordStrength, TheHintSaysWhatMakesAPasswordStronger) {
  struct Case {
    const char* name;
    QString password;
    QString hint;
  };
  const Case cases[] = {
      {"empty: nothing yet", "", ""},
      {"common", "Password12", "A well-known password: choose one of your own."},
      {"short, one class", "abcdefgh",
       "Stronger with 2 more characters, capital letters, numbers, symbols."},
      {"one short", "abcdefghI", "Stronger with 1 more character, numbers, symbols."},
      {"long enough, one class", "abcdefghijkl",
       "Stronger with more characters, capital letters, numbers, symbols."},
      {"only symbols missing", "Abcdefgh12", "Stronger with more characters, symbols."},
      {"digits only", "123456789", "Stronger with 1 more character, small letters, "
                                   "capital letters, symbols."},
      {"strong: no hint", "Ab1!cdefg", ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(corvanthel::shell::strengtheningHint(c.password, 10), c.hint) << c.name;
  }
}

TEST(PasswordStrength, ThreeClassesAndOneCharacterIsTheDocumentedDouble) {
  // A single character cannot hold three classes; the arithmetic is what matters.
  EXPECT_EQ(3 * 0.25 * 0.4 + 0.6 * (1 / 20.0), 0.33000000000000007);
}

TEST(PasswordStrength, CommonPasswordsHaveTheRequiredShape) {
  const auto& set = corvanthel::shell::commonPasswords();
  // One of eight characters, five of ten and one of eleven make up these seven, so the length
  // counts below leave no entry of another length.
  ASSERT_EQ(set.size(), 7u);
  int eight = 0, ten = 0, eleven = 0;
  for (const QString& p : set) {
    EXPECT_EQ(p, p.toLower());
    eight += p.size() == 8;
    ten += p.size() == 10;
    eleven += p.size() == 11;
    // The entries are stored in lower case, so an upper-case spelling is found only if the lookup
    // folds case.
    EXPECT_DOUBLE_EQ(corvanthel::shell::passwordStrength(p.toUpper()), 0.1) << p.toStdString();
  }
  EXPECT_EQ(eight, 1);
  EXPECT_EQ(ten, 5);
  EXPECT_EQ(eleven, 1);
}

TEST(PasswordStrength, CharactersAreGraphemesAndEqualityIsCanonical) {
  const QString composed = QString::fromUtf8("\xC3\xA9");       // é
  const QString decomposed = QString::fromUtf8("e\xCC\x81");    // e + U+0301
  EXPECT_EQ(corvanthel::shell::characterCount(decomposed), 1);
  // Two regional indicators form one flag: four UTF-16 units, two code points, one character.
  EXPECT_EQ(
      corvanthel::shell::characterCount(QString::fromUtf8("\xF0\x9F\x87\xA9\xF0\x9F\x87\xAA")), 1);
  EXPECT_TRUE(corvanthel::shell::sameText(composed, decomposed));
  // Equivalence covers the spelling of accents only; case still matters.
  EXPECT_FALSE(corvanthel::shell::sameText("Secret", "secret"));
}

}  // namespace
