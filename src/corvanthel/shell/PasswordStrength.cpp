// Compiled with -ffp-contract=off: the score's thresholds depend on the exact order of
// the floating-point operations below.
#include "corvanthel/shell/PasswordStrength.h"

#include <QObject>
#include <QStringList>
#include <unicode/brkiter.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>
#include <unicode/ustring.h>

#include <algorithm>
#include <memory>
#include <vector>

namespace corvanthel::shell {
namespace {

// Both libraries store UTF-16, so the units are copied across without conversion; the result does
// not depend on the lifetime of `text`.
icu::UnicodeString toIcu(const QString& text) {
  return icu::UnicodeString(reinterpret_cast<const UChar*>(text.utf16()),
                            static_cast<int32_t>(text.size()));
}

QString fromIcu(const icu::UnicodeString& text) {
  return QString(reinterpret_cast<const QChar*>(text.getBuffer()), text.length());
}

// Splits the text into user-perceived characters; empty text gives an empty list. If no break
// iterator can be created, it falls back to scalar values, where "e" plus a combining accent
// counts as two instead of one.
std::vector<icu::UnicodeString> graphemes(const QString& text) {
  std::vector<icu::UnicodeString> out;
  const icu::UnicodeString s = toIcu(text);
  UErrorCode status = U_ZERO_ERROR;
  std::unique_ptr<icu::BreakIterator> it(
      icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
  if (U_FAILURE(status)) {
    for (int32_t i = 0; i < s.length(); i = s.moveIndex32(i, 1)) {
      out.push_back(icu::UnicodeString(s, i, s.moveIndex32(i, 1) - i));
    }
    return out;
  }
  // The iterator keeps a reference to `s`, which therefore has to stay alive and unchanged until
  // the loop ends.
  it->setText(s);
  int32_t start = it->first();
  for (int32_t end = it->next(); end != icu::BreakIterator::DONE; start = end, end = it->next()) {
    out.push_back(icu::UnicodeString(s, start, end - start));
  }
  return out;
}

bool isSingleScalar(const icu::UnicodeString& c) { return c.countChar32() == 1; }

// The root locale keeps the result independent of the user's language: Turkish rules would turn
// the "I" of "QWERTYUIOP" into a dotless i, and the common-password lookup would miss it.
icu::UnicodeString lowered(const icu::UnicodeString& c) {
  icu::UnicodeString copy(c);
  return copy.toLower(icu::Locale::getRoot());
}

icu::UnicodeString uppered(const icu::UnicodeString& c) {
  icu::UnicodeString copy(c);
  return copy.toUpper(icu::Locale::getRoot());
}

// The property answers for one scalar only. A cluster such as "e" plus a combining accent is cased
// because upper-casing changes it.
bool isCased(const icu::UnicodeString& c) {
  if (isSingleScalar(c) && u_hasBinaryProperty(c.char32At(0), UCHAR_CASED)) {
    return true;
  }
  return lowered(c) != c || uppered(c) != c;
}

// Being unchanged by lower-casing is not enough, since that also holds for "1"; the isCased test
// excludes such characters.
bool isLowerCase(const icu::UnicodeString& c) {
  if (isSingleScalar(c) && u_hasBinaryProperty(c.char32At(0), UCHAR_LOWERCASE)) {
    return true;
  }
  return lowered(c) == c && isCased(c);
}

bool isUpperCase(const icu::UnicodeString& c) {
  if (isSingleScalar(c) && u_hasBinaryProperty(c.char32At(0), UCHAR_UPPERCASE)) {
    return true;
  }
  return uppered(c) == c && isCased(c);
}

// The first scalar decides for the whole cluster. Any numeric type counts, so "½" is a number as
// well as "7".
bool isNumber(const icu::UnicodeString& c) {
  return u_getIntPropertyValue(c.char32At(0), UCHAR_NUMERIC_TYPE) != U_NT_NONE;
}

// Letters without case, such as Hebrew alef, are alphabetic and so belong to none of the four
// classes; they add to the score by length alone.
bool isOther(const icu::UnicodeString& c) {
  return !u_hasBinaryProperty(c.char32At(0), UCHAR_ALPHABETIC) && !isNumber(c);
}

}  // namespace

// Entries have to be lower case and in NFC form, because isCommonPassword looks up the password in
// that form.
const std::set<QString>& commonPasswords() {
  static const std::set<QString> set = {
      QStringLiteral("password"),   QStringLiteral("1234567890"), QStringLiteral("qwertyuiop"),
      QStringLiteral("password12"), QStringLiteral("letmein123"), QStringLiteral("welcome123"),
      QStringLiteral("p4ssword123"),
  };
  return set;
}

QString fullLowercase(const QString& text) { return fromIcu(lowered(toIcu(text))); }

bool isCommonPassword(const QString& password) {
  const QString lower = composedText(fullLowercase(password));
  return commonPasswords().count(lower) > 0;
}

int characterCount(const QString& text) { return static_cast<int>(graphemes(text).size()); }

bool sameText(const QString& a, const QString& b) { return composedText(a) == composedText(b); }

QString composedText(const QString& text) { return text.normalized(QString::NormalizationForm_C); }

namespace {

using ClassTest = bool (*)(const icu::UnicodeString&);
// strengtheningHint pairs these with its class names by index, so both lists need the same order.
constexpr ClassTest kClasses[] = {isLowerCase, isUpperCase, isNumber, isOther};

bool uses(const std::vector<icu::UnicodeString>& chars, ClassTest belongs) {
  return std::any_of(chars.begin(), chars.end(), belongs);
}

}  // namespace

double passwordStrength(const QString& password) {
  if (password.isEmpty()) {
    return 0.0;
  }
  const auto chars = graphemes(password);
  int classCount = 0;
  for (ClassTest belongs : kClasses) {
    if (uses(chars, belongs)) {
      ++classCount;
    }
  }
  // Comes before the formula, which would give "letmein123" 0.2 for two classes plus 0.3 for ten
  // characters.
  if (isCommonPassword(password)) {
    return 0.1;
  }
  // For "Abc12345", three classes give 0.3 and 8 of 20 characters give 0.24, so the score is 0.54.
  const double classPart = static_cast<double>(classCount) * 0.25 * 0.4;
  const double ratio = static_cast<double>(chars.size()) / 20.0;
  const double lengthPart = ratio > 1.0 ? 0.6 : 0.6 * ratio;
  const double score = classPart + lengthPart;
  return std::min(score, 1.0);
}

// The score is tested before the length: ten characters of all four classes score 0.7 and get no
// hint, even with a minimum of 12. For "abc12345" and that minimum, the hint asks for 4 more
// characters, capital letters and symbols.
QString strengtheningHint(const QString& password, int minimumLength) {
  if (password.isEmpty() || passwordStrength(password) >= 0.67) {
    return {};
  }
  if (isCommonPassword(password)) {
    return QObject::tr("A well-known password: choose one of your own.");
  }
  const auto chars = graphemes(password);
  // Zero or negative once the minimum is reached; the hint then asks for more characters without a
  // number.
  const int missing = minimumLength - static_cast<int>(chars.size());
  QStringList additions;
  if (missing == 1) {
    additions << QObject::tr("1 more character");
  } else {
    additions << (missing > 1 ? QObject::tr("%1 more characters").arg(missing)
                              : QObject::tr("more characters"));
  }
  const QString classNames[] = {QObject::tr("small letters"), QObject::tr("capital letters"),
                                QObject::tr("numbers"), QObject::tr("symbols")};
  for (std::size_t i = 0; i < std::size(kClasses); ++i) {
    if (!uses(chars, kClasses[i])) {
      additions << classNames[i];
    }
  }
  return QObject::tr("Stronger with %1.").arg(additions.join(QStringLiteral(", ")));
}

}  // namespace corvanthel::shell
