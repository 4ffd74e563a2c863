#pragma once
// The strength score of a candidate master password, the set of common passwords that
// the first-run screen refuses, and the character rules they share: counts are of
// user-perceived characters (extended grapheme clusters) and equality is canonical
// equivalence.

#include <QString>

#include <set>

namespace corvanthel::shell {

// 0 for the empty password, 0.1 for a common one, otherwise up to 0.4 for the classes
// of characters used (lower case, upper case, number, other) plus up to 0.6 for the
// length (full at 20 characters).
double passwordStrength(const QString& password);

// What would make a password that is not yet strong stronger, as one line for the
// strength meter: a common password is to be replaced; otherwise the characters still
// short of `minimumLength` (or simply "more characters") and the classes it lacks.
// Empty for the empty password and for a strong one (a score of 0.67 and more).
QString strengtheningHint(const QString& password, int minimumLength);

// Seven well-known weak passwords, lower-case ASCII.
const std::set<QString>& commonPasswords();
// Whether the password's full lower-case form is one of them.
bool isCommonPassword(const QString& password);

// The number of user-perceived characters.
int characterCount(const QString& text);
// Canonical equivalence (the NFC forms are equal).
bool sameText(const QString& a, const QString& b);
// The NFC form: the same for canonically equivalent texts.
QString composedText(const QString& text);
// The full Unicode lower-case form, independent of locale.
QString fullLowercase(const QString& text);

}  // namespace corvanthel::shell
