#pragma once

// The configuration window lives in a module of its own beside the program,
// "VeltraneTabulon-window.so", with the GUI toolkit's libraries: the program
// loads it only in window mode, so that an unattended run (cron, no display)
// neither maps the toolkit nor needs it installed.

// Name of the module file in the program folder.
inline constexpr const char* kWindowModuleName = "VeltraneTabulon-window.so";
// Name of the module's entry: int (int argc, char** argv), the whole run of
// the program in window mode.
inline constexpr const char* kWindowModuleEntry = "TabulonWindowMain";

// True when the arguments select window mode (as the start-up reads them).
bool IsWindowModeCommandLine(int argc, const char* const* argv);

// Loads the module from the program folder and hands the run over to it;
// its result is the exit code. A module that cannot be loaded is said in one
// line on standard error, exit code 1.
int RunWindowModule(int argc, char** argv);
