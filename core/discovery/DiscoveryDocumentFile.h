// DiscoveryDocumentFile.h: replaces the discovery document's file whole, so that a reader or a
// crash at any moment finds the old content or the new one, and no copy of the devices'
// passwords is left lying beside it.
#pragma once

#include <span>
#include <string>
#include <string_view>

// Puts a file whose content is `pieces`, one after the other, in place of `target`, mode 0600.
// Nothing is synced to disk: the replacement is atomic for every process, and a pass saves once
// per stored report. False, with `target` as it was, when any step fails.
bool ReplaceFileWhole(const std::string& target, std::span<const std::string_view> pieces);

// The same through a named temporary file, the way a save goes where the file system has no
// unnamed files.
bool ReplaceFileWholeThroughNamedFile(const std::string& target,
                                      std::span<const std::string_view> pieces);

// Syncs `target`'s content and its entry in its folder to disk (one sync each), so that a power
// cut afterwards keeps it. False when either sync fails.
bool SyncFileAndFolder(const std::string& target);

// The name a save gives its content between writing it and renaming it over `target`, its own:
// no other process or thread saving beside it uses it.
std::string SavingFileName(const std::string& target);
