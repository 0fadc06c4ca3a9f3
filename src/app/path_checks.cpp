#include "app/path_checks.h"

#include <sys/vfs.h>

#include <QFile>
#include <array>
#include <cstdint>

namespace vx::app {

namespace {
// f_type values of statfs(2).
constexpr std::array<std::uint32_t, 8> kNetworkFileSystems = {
    0x6969,      // NFS
    0x517B,      // SMB
    0xFF534D42,  // CIFS
    0xFE534D42,  // SMB2
    0x5346414F,  // AFS
    0x73757245,  // Coda
    0x564C,      // NCP
    0x00C36400,  // Ceph
};
constexpr std::array<std::uint32_t, 2> kOpticalFileSystems = {
    0x9660,      // ISO 9660
    0x15013346,  // UDF
};

template <std::size_t N>
bool OnFileSystem(const QString& path, const std::array<std::uint32_t, N>& kinds) {
  if (path.isEmpty()) return false;
  struct statfs info {};
  const QByteArray native = QFile::encodeName(path);
  if (::statfs(native.constData(), &info) != 0) return false;
  const auto kind = static_cast<std::uint32_t>(info.f_type);
  for (std::uint32_t k : kinds)
    if (k == kind) return true;
  return false;
}
}  // namespace

bool IsNetworkPath(const QString& path) {
  if (path.startsWith(QStringLiteral("\\\\")) || path.startsWith(QStringLiteral("//"))) return true;
  return OnFileSystem(path, kNetworkFileSystems);
}

bool IsOpticalMediaPath(const QString& path) { return OnFileSystem(path, kOpticalFileSystems); }

QString WithTrailingSeparator(const QString& folder) {
  if (folder.isEmpty() || folder.endsWith(QLatin1Char('/'))) return folder;
  return folder + QLatin1Char('/');
}

}  // namespace vx::app
