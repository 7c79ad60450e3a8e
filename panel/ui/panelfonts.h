#pragma once

// The forms place every widget at a fixed pixel position, laid out for Arial-metric text at 96 DPI. Fonts
// that are wider, or a screen that claims another resolution, clip the captions.

namespace Panel
{

// Before the QApplication exists: a point counts as at 96 DPI, whatever resolution the screen claims (unless
// QT_FONT_DPI says otherwise).
void usePanelFontResolution();

// Once the QApplication exists: the application font, and stand-ins on this system for the font families that
// the About dialog's rich text names.
void usePanelFonts();

} // namespace Panel
