// Conversions between the engine's UTF-8 std::string texts and QString.
#pragma once

#include <QString>
#include <string>

namespace vx::app {

inline QString Text(const char* utf8) { return QString::fromUtf8(utf8); }
inline QString FromStd(const std::string& utf8) { return QString::fromStdString(utf8); }
inline std::string ToStd(const QString& text) { return text.toStdString(); }

// The fixed texts keep their CR LF pairs; Qt widgets want plain line feeds.
inline QString ForDisplay(QString text) { return text.replace(QStringLiteral("\r\n"), QStringLiteral("\n")); }

}  // namespace vx::app
