// The engine's debug trace as seen from the platform: lines that say what a library did without
// troubling the person at the terminal (the sound library's complaints about a missing card).
#pragma once
#include <cstddef>

// Receives a caption and a text, both UTF-8.
typedef void (*PLAT_TRACE_SINK)(const char* pszCaption, const char* pszText);
// The engine installs its trace writer; until then (and with NULL) lines are dropped.
void PlatSetTraceSink(PLAT_TRACE_SINK pfnSink);
void PlatTrace(const char* pszCaption, const char* pszText);

// Appends the bytes to the trace file at its native path (UTF-8, the real name whatever its
// characters; created with mode 0666 less the umask). 0, or the system's error number.
int PlatAppendTraceFile(const char* pszNative, const void* pData, size_t n);

// Sends the error lines that the ALSA library writes to standard error by itself (eight lines on a
// machine without a sound card, before the engine's own one) to the trace instead. Called before
// the sound output opens; nothing when the library is not installed. Once per process.
void PlatQuietSoundLibrary(void);
