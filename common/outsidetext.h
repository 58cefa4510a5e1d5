// Text that comes from outside the program (announcements, the site's answers) as the window may
// show it: nothing in it can pass one line off as several, forge a line of the program's own, or
// reorder or hide the text around it.
#pragma once

#include <QString>
#include <QStringList>

namespace outsidetext {

// False for a control, format, line or paragraph separator, surrogate (a lone one), private use,
// unassigned or noncharacter code point.
bool isShowable(uint codePoint);

// The code point that starts at index i of text, a surrogate pair read as one; i moves past it.
uint readCodePoint(const QString &text, int &i);

// The lines of text, split at every break that the log pane or a reader takes for one: LF, CR,
// CR LF, VT, FF, NEL, U+2028 and U+2029. A break at the very end ends the last line rather than
// starting an empty one. A tab stays; every other code point that is not showable reads U+FFFD.
QStringList lines(const QString &text);

} // namespace outsidetext
