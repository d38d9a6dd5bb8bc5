#pragma once

namespace telvoro {

// The views are laid out for "Segoe UI", "Segoe UI Light" and "Tahoma", which Linux desktops
// lack. Roboto (Debian's fonts-roboto-unhinted) takes their place: its widths and line heights
// fit the views' fixed sizes, where fontconfig's own fallback (DejaVu Sans) is too wide.
// A desktop that has the original fonts keeps them. Call once, before any window is built.
void UseProgramFonts();

} // namespace telvoro
