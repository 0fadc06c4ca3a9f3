// Where the user may put temporary and saved files: not on a network share
// and not on read-only optical media.
#pragma once

#include <QString>

namespace vx::app {

// True for UNC-style texts ("\\server\share", "//server/share") and for
// folders that lie on a network file system (NFS, SMB/CIFS, AFS, Coda, NCP,
// Ceph). A folder that does not exist is judged by its text only.
bool IsNetworkPath(const QString& path);

// True when the folder lies on an ISO 9660 or UDF file system.
bool IsOpticalMediaPath(const QString& path);

// The folder with a '/' ensured at its end (an empty text stays empty).
QString WithTrailingSeparator(const QString& folder);

}  // namespace vx::app
