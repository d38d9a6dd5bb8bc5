#pragma once

#include <QFont>
#include <QString>

namespace telvoro {

// The views are laid out for "Segoe UI", "Segoe UI Light" and "Tahoma", which Linux desktops
// lack. Roboto (Debian's fonts-roboto-unhinted) takes their place: its widths and line heights
// fit the views' fixed sizes, where fontconfig's own fallback (DejaVu Sans) is too wide.
// A desktop that has the original fonts keeps them. Call once, before any window is built.
void UseProgramFonts();

// A font of one of those families, asked for by the name the font database knows: the family
// itself where the desktop has it, else its substitute. (A name the database lacks sends every
// new size and weight through fontconfig's fallback search before the substitute is tried.)
QFont ProgramFont(const QString& family);

} // namespace telvoro
