#pragma once

// The configuration window for the start-up. Called only in window mode: the
// GUI toolkit starts in the window's DoModal and never in an unattended run.

#include "core/MainDialog.h"

#include <memory>

std::unique_ptr<CMainDialog> CreateTabulonDialog();
