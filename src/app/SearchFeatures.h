// The main window's Start and View buttons wired to the search steps, with the main window as
// their host.
#pragma once

#include "searchwindows/GoThreadUnit.h"

namespace corvela {

class TForm1;

// The main window as the Start steps' host: its browser's roots, its Start button, its timer.
StartHost StartHostOf(TForm1& form);

// Brings the Start and View buttons to life, and rehearses a result view this long after (see
// TViewDlg::Rehearse).
void InstallSearchFeatures(TForm1& form, SearchServices services);
constexpr int kRehearsalDelayMs = 200;

}  // namespace corvela
