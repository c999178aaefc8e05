#pragma once
// Why a row failed, in the few Chinese words the visitor reads in the status bar and in the
// row's tip. The English detail (the downloader's FailureText, the runner's) stays for the
// log, and the tip shows it below the cause for whoever helps the visitor.

#include "download/FailureKind.h"

// The cause of a failed download, by its kind.
const char* DownloadCauseText(TFailureKind Kind);

// A local installer, or the Windows Installer a package needs, is not there.
extern const char* const InstallerMissingText;
// It is there, and the system would not start it.
extern const char* const InstallerNotStartedText;
