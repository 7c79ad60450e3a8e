#pragma once

// The forms place every widget at a fixed pixel position, laid out for Arial-metric text at 96 DPI. Fonts
// that are wider, or a screen that claims another resolution, clip the captions.

namespace Panel
{

// Before the QApplication exists: a point counts as at 96 DPI, whatever resolution the screen claims (unless
// QT_FONT_DPI says otherwise).
void usePanelFontResolution();

// Before the QApplication exists: local times (the trend's clock axis) are read from the system's zone file
// once, not again for every label. Unless TZ is set, the C library would look at /etc/localtime anew for each
// conversion, which made the axis cost more than the rest of the trend. A zone changed while the panel runs
// shows at its next start.
void useLocalTimeZoneOnce();

// Once the QApplication exists: the application font, and stand-ins on this system for the font families that
// the About dialog's rich text names.
void usePanelFonts();

} // namespace Panel
