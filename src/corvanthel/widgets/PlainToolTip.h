#pragma once
// Tooltips over outside text (file, host and vault names, server messages): Qt renders a
// tooltip that looks like markup as rich text, so such text is handed over escaped and is
// shown exactly as it stands.

#include <QString>

namespace corvanthel::widgets {

// `text` as a tooltip that shows every character as written; empty stays empty (no tip).
QString plainToolTip(const QString& text);

// What a tooltip shows of `toolTip`: its text as Qt renders it (for tests and checks).
QString shownToolTipText(const QString& toolTip);

}  // namespace corvanthel::widgets
