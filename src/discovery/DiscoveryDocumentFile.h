// DiscoveryDocumentFile.h: replaces the discovery document's file whole, so that a reader or a
// crash at any moment finds the old content or the new one, and no copy of the devices'
// passwords is left lying beside it.
#pragma once

#include <cstdio>
#include <functional>
#include <string>

// Writes the new content through `write` (which returns false when it could not) and puts it in
// place of `target`, mode 0600. With `durable` the content and the folder's entry are also synced
// to disk before returning. False, with `target` as it was, when any step fails.
bool ReplaceFileWhole(const std::string& target, const std::function<bool(std::FILE*)>& write,
                      bool durable);

// The name a save gives its content between writing it and renaming it over `target`.
std::string SavingFileName(const std::string& target);
