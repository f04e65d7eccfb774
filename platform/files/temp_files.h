// The temporary folder images/tempfiles of the data root: downloaded archives and screenshots.
// Its files live until the next start.
#pragma once

#include <ctime>
#include <filesystem>
#include <string>
#include <string_view>

namespace kestrel::files {

std::tm LocalTimeNow();

// "Kestrel-YYMMDDhhmmss.<token>": the name a received document is kept under. Further documents
// in the same second are numbered from 2: "Kestrel-YYMMDDhhmmss-2.<token>".
std::string OpenedCopyName(const std::tm& localTime, std::string_view token, int copy = 1);
// "Kestrel-YYMMDDhhmmssjietu.bmp": a screenshot taken for a room picture.
std::string ScreenshotName(const std::tm& localTime);

// Deletes what a previous run left in `folder`: its regular files and links (the links
// themselves, never their targets). Subfolders and their contents stay. Does nothing when
// `folder` is itself a link or not a folder. Failures are skipped: stale files are harmless.
void CleanTempFolder(const std::filesystem::path& folder);

} // namespace kestrel::files
