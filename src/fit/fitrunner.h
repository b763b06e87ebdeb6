#ifndef KESTRAME_FITRUNNER_H
#define KESTRAME_FITRUNNER_H

#include <QString>

class QWidget;
class cAbstractRegressCalculation;

struct cFitRunOptions
{
    // How long the GUI thread simply waits for the fit before it shows the dialog.
    int dialogDelayMs = 500;
    // Set to true when the progress dialog was shown (may be null).
    bool *dialogShown = nullptr;
    // Set to what an exception thrown by the fit said, or to a null string when
    // none was thrown (may be null).
    QString *failure = nullptr;
};

// Runs calc->calculate() on a worker thread (QtConcurrent::run) and waits for it on
// the calling (GUI) thread. The calculation must already hold its snapshot
// (setModel() done on the GUI thread); the worker touches nothing but calc.
//
// For the first dialogDelayMs the GUI thread just waits, processing no events, so a
// fast fit behaves exactly like a fit run inside the click handler. A fit that takes
// longer gets a modal QProgressDialog with a Cancel button (parented to dialogParent)
// and a local event loop; Cancel asks the fit to stop and waits for it to do so.
//
// An exception thrown inside the fit (std::bad_alloc, any other) ends the wait
// as the end of the fit would; the fit's parameters are then not to be used.
//
// Returns true when the fit completed, false when it was cancelled or threw.
bool runRegressCalculation(cAbstractRegressCalculation *calc, QWidget *dialogParent,
                           const cFitRunOptions &options = cFitRunOptions());

#endif
