#ifndef KESTRAME_FITPROGRESS_H
#define KESTRAME_FITPROGRESS_H

class FitRunner;
class QWidget;

struct FitProgressOptions
{
    // How long the GUI thread simply waits for the fit before it shows the dialog.
    int dialogDelayMs = 500;
    // Set to true when the progress dialog was shown (may be null).
    bool *dialogShown = nullptr;
};

// Waits on the GUI thread until the runner's fit has ended. For the first
// dialogDelayMs the thread just waits, processing no events, so a fast fit behaves
// exactly like a fit run inside the click handler. A fit that takes longer gets a
// modal progress dialog with Cancel (parented to dialogParent) and a local event
// loop; Cancel, Escape or closing the dialog asks the fit to stop and waits for it.
void waitWithProgress(FitRunner &runner, QWidget *dialogParent, const FitProgressOptions &options = {});

#endif
