// What the program has open besides its main window, as the toolkit knows
// it: a box, a dialog, a menu, the region picker, or any window the program
// opens later, without a list to keep. Left out are only the windows no
// user works in: tooltips, and markers that stay on the screen and never
// take the focus (the green region frame; the "Rec" label is drawn by the
// capture device, no window of the toolkit's).
#pragma once

class QWidget;

// A window of the program other than AMain is open (shown, minimised or
// behind other programs' windows all count).
bool WindowOpenBesides(const QWidget* AMain);
