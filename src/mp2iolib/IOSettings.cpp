/*
 * Defines the one shared settings object, with its in-class defaults.
 */
#include "mp2iolib/IOSettings.h"

CIOSettings g_ioSettings;
