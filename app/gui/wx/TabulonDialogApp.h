#pragma once

// The GUI toolkit of the configuration window. It starts only in window
// mode: an unattended run (from cron, without a display) never touches it.

namespace gui {

// Starts wxWidgets once for the process; true when it runs. False, with
// nothing printed, when no display can be opened. The locale the start-up
// chose is kept: the toolkit would set every category from the environment,
// and a report run from the window formats as the unattended run does.
bool StartToolkit();

// Ends what StartToolkit started; nothing when it did not run.
void StopToolkit();

}  // namespace gui
