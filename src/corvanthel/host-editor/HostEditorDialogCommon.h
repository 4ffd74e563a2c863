#pragma once
// What the host sheet's sources share, private to them: the string conversions between
// the state and the widgets, the layout of a stack, and the login methods in the order
// of their segments.

#include <QString>
#include <QVBoxLayout>
#include <QWidget>
#include <string>

#include "vault-core/Enums.h"

namespace corvanthel::host_editor {

struct MethodItem {
  const char* text;
  vault_core::AuthMethod method;
};
inline constexpr MethodItem kMethods[] = {{"Password", vault_core::AuthMethod::password},
                                          {"Key", vault_core::AuthMethod::key},
                                          {"Ask each time", vault_core::AuthMethod::prompt}};

inline QString q(const std::string& s) { return QString::fromStdString(s); }
inline std::string s(const QString& t) { return t.toStdString(); }

inline QVBoxLayout* layoutOf(QWidget* w) { return static_cast<QVBoxLayout*>(w->layout()); }

}  // namespace corvanthel::host_editor
